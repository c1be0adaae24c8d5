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
#include <span>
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
// empty texts, zero numbers and the zero time. The JSON key, column and
// flags of each field are its row of PumtraFields().
struct PumtraData {
  std::string DynaID;  // primary key
  std::string WellID;
  std::string WellName;
  std::string NodeID;
  float EntryID = 0;
  float DeviceID = 0;
  float Frequency = 0;
  float Stroke = 0;
  float DynaPoints = 0;
  platform::Time CheckDate;       // null when zero
  platform::Time DynaCreateTime;  // null when zero
  std::string Displacement;
  std::string DispLoad;
  std::string DispCurrent;
  std::string ActivePower;
  std::string ReactivePower;
  std::string PowerFactor;
  float SuspMaxLoad = 0;
  float SuspMinLoad = 0;
  float UpgoingMaxCurrent = 0;
  float DowngoingMaxCurrent = 0;
  float Balance = 0;
  float LLPL = 0;
  float CYL = 0;
  float CYLV = 0;
  std::string ZDJG;
};

// Flags of a field.
inline constexpr unsigned kOmitEmpty = 1;  // JSON: left out when empty
inline constexpr unsigned kNotNull = 2;    // the column refuses NULL

// One field of the card record with every name it goes by. The JSON form,
// the object-mapper mapping, the keys and columns of `M` and the "%+v" text
// are all made from the list of these, so that a new column is one new row
// (and one new member above).
struct PumtraField {
  platform::orm::Mapping<PumtraData>::Member member;
  std::string_view name;    // the C++ name, which "%+v" prints
  std::string_view key;     // JSON key, and key of `M`
  std::string_view column;  // column of the card table
  unsigned flags;
};

// The 26 fields, in declaration order.
std::span<const PumtraField> PumtraFields();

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

// JSON key -> column name for the 26 fields, in field order, and the query
// operators' SQL texts "$lte" -> "<=", "$gte" -> ">=", "$regex" -> " like ",
// which stand after the row of "gl_data".
extern const FieldMap M;

}  // namespace app::entity
