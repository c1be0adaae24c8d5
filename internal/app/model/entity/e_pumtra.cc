#include "internal/app/model/entity/e_pumtra.h"

#include "platform/fmt/format.h"
#include "platform/json/fields.h"

namespace app::entity {
namespace {

using platform::orm::Mapping;

const platform::json::Fields<PumtraData>& JSONFields() {
  using P = PumtraData;
  using platform::json::Field;
  using platform::json::kOmitEmpty;
  // Date-times are always written, as Go writes a struct-valued field.
  static const platform::json::Fields<P> fields(
      Field("id", &P::DynaID, kOmitEmpty), Field("well_id", &P::WellID, kOmitEmpty),
      Field("well_name", &P::WellName, kOmitEmpty), Field("nodeId", &P::NodeID, kOmitEmpty),
      Field("entryId", &P::EntryID, kOmitEmpty), Field("device_id", &P::DeviceID, kOmitEmpty),
      Field("cc1", &P::Frequency, kOmitEmpty), Field("cc2", &P::Stroke, kOmitEmpty),
      Field("count", &P::DynaPoints, kOmitEmpty), Field("time", &P::CheckDate),
      Field("create_time", &P::DynaCreateTime), Field("wy_data", &P::Displacement, kOmitEmpty),
      Field("zh_data", &P::DispLoad, kOmitEmpty), Field("dl_data", &P::DispCurrent, kOmitEmpty),
      Field("gl_data", &P::ActivePower, kOmitEmpty),
      Field("rp_data", &P::ReactivePower, kOmitEmpty),
      Field("pf_data", &P::PowerFactor, kOmitEmpty),
      Field("susp_max_load", &P::SuspMaxLoad, kOmitEmpty),
      Field("susp_min_load", &P::SuspMinLoad, kOmitEmpty),
      Field("upgoing_max_current", &P::UpgoingMaxCurrent, kOmitEmpty),
      Field("downgoing_max_current", &P::DowngoingMaxCurrent, kOmitEmpty),
      Field("balance", &P::Balance, kOmitEmpty), Field("llpl", &P::LLPL, kOmitEmpty),
      Field("cyl", &P::CYL, kOmitEmpty), Field("cylv", &P::CYLV, kOmitEmpty),
      Field("zdjg", &P::ZDJG, kOmitEmpty));
  return fields;
}

}  // namespace

void EncodeJSON(platform::json::Writer& w, const PumtraData& v) { JSONFields().Encode(w, v); }

platform::Error DecodeJSON(platform::json::Reader& in, PumtraData* out,
                           platform::json::DecodeContext& ctx) {
  return JSONFields().Decode(in, out, ctx);
}

const platform::orm::Mapping<PumtraData>& OrmMapping(const PumtraData*) {
  using P = PumtraData;
  static const Mapping<P> m({
      {"DYNA_ID", &P::DynaID, false},
      {"WELL_ID", &P::WellID},
      {"WELL_NAME", &P::WellName},
      {"NODE_ID", &P::NodeID},
      {"ENTRYID", &P::EntryID},
      {"DEVICEID", &P::DeviceID},
      {"FREQUENCY", &P::Frequency, false},
      {"STROKE", &P::Stroke, false},
      {"DYNA_POINTS", &P::DynaPoints},
      {"CHECK_DATE", &P::CheckDate},
      {"DYNA_CREATE_TIME", &P::DynaCreateTime},
      {"DISPLACEMENT", &P::Displacement, false},
      {"DISP_LOAD", &P::DispLoad, false},
      {"DISP_CURRENT", &P::DispCurrent},
      {"ACTIVE_POWER", &P::ActivePower},
      {"REACTIVE_POWER", &P::ReactivePower},
      {"POWER_FACTOR", &P::PowerFactor},
      {"SUSP_MAX_LOAD", &P::SuspMaxLoad},
      {"SUSP_MIN_LOAD", &P::SuspMinLoad},
      {"UPGOING_MAX_CURRENT", &P::UpgoingMaxCurrent},
      {"DOWNGOING_MAX_CURRENT", &P::DowngoingMaxCurrent},
      {"BALANCE", &P::Balance},
      {"LLPL", &P::LLPL},
      {"CYL", &P::CYL},
      {"CYLV", &P::CYLV},
      {"ZDJG", &P::ZDJG},
  });
  return m;
}

std::string FormatValue(const PumtraData& v, bool with_field_names) {
  std::string out = "{";
  auto field = [&](const char* name, const std::string& text) {
    if (out.size() > 1) out += ' ';
    if (with_field_names) {
      out += name;
      out += ':';
    }
    out += text;
  };
  auto number = [](float f) { return platform::Format("%v", f); };
  field("DynaID", v.DynaID);
  field("WellID", v.WellID);
  field("WellName", v.WellName);
  field("NodeID", v.NodeID);
  field("EntryID", number(v.EntryID));
  field("DeviceID", number(v.DeviceID));
  field("Frequency", number(v.Frequency));
  field("Stroke", number(v.Stroke));
  field("DynaPoints", number(v.DynaPoints));
  field("CheckDate", v.CheckDate.String());
  field("DynaCreateTime", v.DynaCreateTime.String());
  field("Displacement", v.Displacement);
  field("DispLoad", v.DispLoad);
  field("DispCurrent", v.DispCurrent);
  field("ActivePower", v.ActivePower);
  field("ReactivePower", v.ReactivePower);
  field("PowerFactor", v.PowerFactor);
  field("SuspMaxLoad", number(v.SuspMaxLoad));
  field("SuspMinLoad", number(v.SuspMinLoad));
  field("UpgoingMaxCurrent", number(v.UpgoingMaxCurrent));
  field("DowngoingMaxCurrent", number(v.DowngoingMaxCurrent));
  field("Balance", number(v.Balance));
  field("LLPL", number(v.LLPL));
  field("CYL", number(v.CYL));
  field("CYLV", number(v.CYLV));
  field("ZDJG", v.ZDJG);
  return out + "}";
}

const std::string& FieldMap::operator[](std::string_view key) const {
  static const std::string kEmpty;
  for (const Row& r : rows_) {
    if (r.first == key) return r.second;
  }
  return kEmpty;
}

bool FieldMap::contains(std::string_view key) const {
  for (const Row& r : rows_) {
    if (r.first == key) return true;
  }
  return false;
}

const FieldMap M({
    {"id", "DYNA_ID"},
    {"well_id", "WELL_ID"},
    {"well_name", "WELL_NAME"},
    {"nodeId", "NODE_ID"},
    {"entryId", "ENTRYID"},
    {"device_id", "DEVICEID"},
    {"cc1", "FREQUENCY"},
    {"cc2", "STROKE"},
    {"count", "DYNA_POINTS"},
    {"time", "CHECK_DATE"},
    {"create_time", "DYNA_CREATE_TIME"},
    {"wy_data", "DISPLACEMENT"},
    {"zh_data", "DISP_LOAD"},
    {"dl_data", "DISP_CURRENT"},
    {"gl_data", "ACTIVE_POWER"},
    {"$lte", "<="},
    {"$gte", ">="},
    {"$regex", " like "},
    {"rp_data", "REACTIVE_POWER"},
    {"pf_data", "POWER_FACTOR"},
    {"susp_max_load", "SUSP_MAX_LOAD"},
    {"susp_min_load", "SUSP_MIN_LOAD"},
    {"upgoing_max_current", "UPGOING_MAX_CURRENT"},
    {"downgoing_max_current", "DOWNGOING_MAX_CURRENT"},
    {"balance", "BALANCE"},
    {"llpl", "LLPL"},
    {"cyl", "CYL"},
    {"cylv", "CYLV"},
    {"zdjg", "ZDJG"},
});

}  // namespace app::entity
