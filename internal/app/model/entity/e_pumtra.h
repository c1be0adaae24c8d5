// The card record: one dynamometer card of a pumping well. The same record is
// a row of the card table (through its object-mapper mapping), the JSON
// object of create and update bodies, and the JSON object that reads and
// lists answer with.
//
//   app::entity::PumtraData card;
//   platform::Error err = platform::json::Unmarshal(body, &card);
//   std::string column = app::entity::M["well_id"];   // "WELL_ID"
//
// A record is a plain value owned by the request that made it. `M` is built
// before any request is served and only read afterwards, from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/orm/mapping.h"
#include "platform/time/time.h"

namespace platform::json {
class Writer;
class Reader;
class DecodeContext;
}  // namespace platform::json

namespace app::entity {

// Numbers are 32-bit floats, also those whose columns hold integers; the two
// date-times keep the zone offset they were given in. A new record holds
// empty texts, zero numbers and the zero time.
struct PumtraData {
  std::string DynaID;             // "id", DYNA_ID, primary key
  std::string WellID;             // "well_id", WELL_ID
  std::string WellName;           // "well_name", WELL_NAME
  std::string NodeID;             // "nodeId", NODE_ID
  float EntryID = 0;              // "entryId", ENTRYID
  float DeviceID = 0;             // "device_id", DEVICEID
  float Frequency = 0;            // "cc1", FREQUENCY
  float Stroke = 0;               // "cc2", STROKE
  float DynaPoints = 0;           // "count", DYNA_POINTS
  platform::Time CheckDate;       // "time", CHECK_DATE (null when zero)
  platform::Time DynaCreateTime;  // "create_time", DYNA_CREATE_TIME (null when zero)
  std::string Displacement;       // "wy_data", DISPLACEMENT
  std::string DispLoad;           // "zh_data", DISP_LOAD
  std::string DispCurrent;        // "dl_data", DISP_CURRENT
  std::string ActivePower;        // "gl_data", ACTIVE_POWER
  std::string ReactivePower;      // "rp_data", REACTIVE_POWER
  std::string PowerFactor;        // "pf_data", POWER_FACTOR
  float SuspMaxLoad = 0;          // "susp_max_load", SUSP_MAX_LOAD
  float SuspMinLoad = 0;          // "susp_min_load", SUSP_MIN_LOAD
  float UpgoingMaxCurrent = 0;    // "upgoing_max_current", UPGOING_MAX_CURRENT
  float DowngoingMaxCurrent = 0;  // "downgoing_max_current", DOWNGOING_MAX_CURRENT
  float Balance = 0;              // "balance", BALANCE
  float LLPL = 0;                 // "llpl", LLPL
  float CYL = 0;                  // "cyl", CYL
  float CYLV = 0;                 // "cylv", CYLV
  std::string ZDJG;               // "zdjg", ZDJG
};

// JSON form: members in field order; empty texts and zero numbers left out,
// both date-times always written; numbers at 32-bit width. Decoding matches
// keys exactly, then without regard to case, and ignores unknown members.
void EncodeJSON(platform::json::Writer& w, const PumtraData& v);
platform::Error DecodeJSON(platform::json::Reader& in, PumtraData* out,
                           platform::json::DecodeContext& ctx);

// "%v" / "%+v": the fields in declaration order between braces, with their
// names for "%+v": {DynaID:1 WellID:w ...}.
std::string FormatValue(const PumtraData& v, bool with_field_names);

// The card table's columns, in field order.
const platform::orm::Mapping<PumtraData>& OrmMapping(const PumtraData*);

// A read-only text-to-text map that keeps its insertion order. A lookup of a
// key that the map lacks gives the empty text.
class FieldMap {
 public:
  using Row = std::pair<std::string, std::string>;
  explicit FieldMap(std::vector<Row> rows) : rows_(std::move(rows)) {}

  // The value stored under `key` (exact match), or the empty text.
  const std::string& operator[](std::string_view key) const;
  bool contains(std::string_view key) const;
  size_t size() const { return rows_.size(); }
  std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
  std::vector<Row>::const_iterator end() const { return rows_.end(); }

 private:
  std::vector<Row> rows_;  // 29 rows: a linear scan beats hashing here
};

// JSON key -> column name for the 26 fields, and "$lte" -> "<=",
// "$gte" -> ">=", "$regex" -> " like ".
extern const FieldMap M;

}  // namespace app::entity
