#include "internal/app/model/entity/e_pumtra.h"

#include <string>
#include <variant>
#include <vector>

#include "platform/fmt/format.h"
#include "platform/json/fields.h"

namespace app::entity {
namespace {

using P = PumtraData;

constexpr PumtraField kFields[] = {
    {&P::DynaID, "DynaID", "id", "DYNA_ID", kOmitEmpty | kNotNull},
    {&P::WellID, "WellID", "well_id", "WELL_ID", kOmitEmpty},
    {&P::WellName, "WellName", "well_name", "WELL_NAME", kOmitEmpty},
    {&P::NodeID, "NodeID", "nodeId", "NODE_ID", kOmitEmpty},
    {&P::EntryID, "EntryID", "entryId", "ENTRYID", kOmitEmpty},
    {&P::DeviceID, "DeviceID", "device_id", "DEVICEID", kOmitEmpty},
    {&P::Frequency, "Frequency", "cc1", "FREQUENCY", kOmitEmpty | kNotNull},
    {&P::Stroke, "Stroke", "cc2", "STROKE", kOmitEmpty | kNotNull},
    {&P::DynaPoints, "DynaPoints", "count", "DYNA_POINTS", kOmitEmpty},
    // Date-times are always written, as Go writes a struct-valued field.
    {&P::CheckDate, "CheckDate", "time", "CHECK_DATE", 0},
    {&P::DynaCreateTime, "DynaCreateTime", "create_time", "DYNA_CREATE_TIME", 0},
    {&P::Displacement, "Displacement", "wy_data", "DISPLACEMENT", kOmitEmpty | kNotNull},
    {&P::DispLoad, "DispLoad", "zh_data", "DISP_LOAD", kOmitEmpty | kNotNull},
    {&P::DispCurrent, "DispCurrent", "dl_data", "DISP_CURRENT", kOmitEmpty},
    {&P::ActivePower, "ActivePower", "gl_data", "ACTIVE_POWER", kOmitEmpty},
    {&P::ReactivePower, "ReactivePower", "rp_data", "REACTIVE_POWER", kOmitEmpty},
    {&P::PowerFactor, "PowerFactor", "pf_data", "POWER_FACTOR", kOmitEmpty},
    {&P::SuspMaxLoad, "SuspMaxLoad", "susp_max_load", "SUSP_MAX_LOAD", kOmitEmpty},
    {&P::SuspMinLoad, "SuspMinLoad", "susp_min_load", "SUSP_MIN_LOAD", kOmitEmpty},
    {&P::UpgoingMaxCurrent, "UpgoingMaxCurrent", "upgoing_max_current", "UPGOING_MAX_CURRENT",
     kOmitEmpty},
    {&P::DowngoingMaxCurrent, "DowngoingMaxCurrent", "downgoing_max_current",
     "DOWNGOING_MAX_CURRENT", kOmitEmpty},
    {&P::Balance, "Balance", "balance", "BALANCE", kOmitEmpty},
    {&P::LLPL, "LLPL", "llpl", "LLPL", kOmitEmpty},
    {&P::CYL, "CYL", "cyl", "CYL", kOmitEmpty},
    {&P::CYLV, "CYLV", "cylv", "CYLV", kOmitEmpty},
    {&P::ZDJG, "ZDJG", "zdjg", "ZDJG", kOmitEmpty},
};

// The query operators' SQL texts, which `M` holds beside the keys, and the
// key whose row they follow. The query translation keeps the same texts with
// the rules of the operators, which this layer does not know.
struct OperatorRow {
  std::string_view key;
  std::string_view sql;
};
constexpr OperatorRow kOperatorRows[] = {{"$lte", "<="}, {"$gte", ">="}, {"$regex", " like "}};
constexpr std::string_view kOperatorsAfterKey = "gl_data";

const platform::json::Fields<P>& JSONFields() {
  static const platform::json::Fields<P> fields([] {
    std::vector<platform::json::VariantFieldSpec<P, decltype(PumtraField::member)>> specs;
    for (const PumtraField& f : kFields) {
      specs.push_back({f.key, f.member, f.flags & kOmitEmpty ? platform::json::kOmitEmpty : 0});
    }
    return specs;
  }());
  return fields;
}

std::string FieldText(const std::string& text) { return text; }
std::string FieldText(float number) { return platform::Format("%v", number); }
std::string FieldText(const platform::Time& time) { return time.String(); }

}  // namespace

std::span<const PumtraField> PumtraFields() { return kFields; }

void EncodeJSON(platform::json::Writer& w, const PumtraData& v) { JSONFields().Encode(w, v); }

platform::Error DecodeJSON(platform::json::Reader& in, PumtraData* out,
                           platform::json::DecodeContext& ctx) {
  return JSONFields().Decode(in, out, ctx);
}

const platform::orm::Mapping<PumtraData>& OrmMapping(const PumtraData*) {
  static const platform::orm::Mapping<P> m([] {
    std::vector<platform::orm::Mapping<P>::Column> columns;
    for (const PumtraField& f : kFields) {
      columns.push_back({std::string(f.column), f.member, !(f.flags & kNotNull)});
    }
    return columns;
  }());
  return m;
}

std::string FormatValue(const PumtraData& v, bool with_field_names) {
  std::string out = "{";
  for (const PumtraField& f : kFields) {
    if (out.size() > 1) out += ' ';
    if (with_field_names) {
      out += f.name;
      out += ':';
    }
    out += std::visit([&](auto member) { return FieldText(v.*member); }, f.member);
  }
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

const FieldMap M([] {
  std::vector<FieldMap::Row> rows;
  for (const PumtraField& f : kFields) {
    rows.emplace_back(f.key, f.column);
    if (f.key == kOperatorsAfterKey) {
      for (const OperatorRow& op : kOperatorRows) rows.emplace_back(op.key, op.sql);
    }
  }
  return rows;
}());

}  // namespace app::entity
