// The JSON form of records described with BOOST_DESCRIBE_STRUCT: an object
// whose members are the public fields, named by the field names, in
// declaration order (Go's structs without tags). Decoding matches member keys
// to field names exactly, failing that without regard to case, and skips
// unknown members without building them.
//
//   struct HTTP { std::string Host; int64_t Port = 0; };
//   BOOST_DESCRIBE_STRUCT(HTTP, (), (Host, Port))
//   platform::json::Marshal(HTTP{"h", 80}, &text);  // {"Host":"h","Port":80}
//
// Thread-safe: pure functions of their arguments.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include "platform/error/error.h"
#include "platform/json/decode.h"
#include "platform/json/encode.h"
#include "platform/json/fields.h"
#include "platform/json/kind.h"
#include "platform/json/reader.h"
#include "platform/json/type_name.h"
#include "platform/json/writer.h"
#include "platform/strings/ascii.h"

namespace platform::json {

template <class T>
concept Described =
    boost::describe::has_describe_members<T>::value && !HasFieldTable<T> && !std::is_union_v<T>;

namespace internal {
template <class T>
using PublicMembers = boost::describe::describe_members<T, boost::describe::mod_public |
                                                               boost::describe::mod_inherited>;
}  // namespace internal

template <class T>
requires Described<T>
void EncodeJSON(Writer& w, const T& v) {
  w.BeginObject();
  boost::mp11::mp_for_each<internal::PublicMembers<T>>([&](auto d) {
    w.Key(d.name);
    EncodeJSON(w, v.*d.pointer);
  });
  w.EndObject();
}

template <class T>
requires Described<T> Error DecodeJSON(Reader& in, T* out, DecodeContext& ctx) {
  return internal::DecodeMembers(in, GoTypeName<T>(), ctx, [&](const std::string& key) {
    Error err;
    bool matched = false;
    auto try_field = [&](auto d, bool exact) {
      if (matched) return;
      const std::string_view name = d.name;
      if (exact ? name != key : !EqualFoldASCII(name, key)) return;
      matched = true;
      DecodeContext::FieldScope scope(ctx, RecordName<T>(), name);
      err = DecodeJSON(in, &(out->*d.pointer), ctx);
    };
    boost::mp11::mp_for_each<internal::PublicMembers<T>>([&](auto d) { try_field(d, true); });
    boost::mp11::mp_for_each<internal::PublicMembers<T>>([&](auto d) { try_field(d, false); });
    if (!matched) err = in.Skip();
    return err;
  });
}

}  // namespace platform::json
