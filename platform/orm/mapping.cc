/*
 * Converts one result column to each of the three field types that Mapping::Read dispatches to.
 */
#include "platform/orm/mapping.h"

namespace platform::orm {

Error ReadText(const sql::Rows& rows, int column, std::string* out) {
  if (rows.IsNull(column)) {
    out->clear();
  } else {
    out->assign(rows.Text(column));
  }
  return nullptr;
}

Error ReadFloat32(const sql::Rows& rows, int column, float* out) {
  double d = 0;
  Error err = rows.Float64(column, &d);
  // Narrows the driver's double to a float; on error *out keeps its old value.
  if (!err) *out = static_cast<float>(d);
  return err;
}

Error ReadTime(const sql::Rows& rows, int column, Time* out) {
  Time t;
  Error err = rows.Timestamp(column, &t);
  // A zero time stays zero instead of being moved to the local zone.
  if (!err) *out = t.IsZero() ? Time() : t.InLocal();
  return err;
}

}  // namespace platform::orm
