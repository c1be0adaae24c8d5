// Field tables: the JSON form of a record whose members have JSON keys of
// their own and may be left out when empty (Go's `json:"key,omitempty"`).
// A record declares its table once, in field order:
//
//   const platform::json::Fields<Card>& CardFields() {
//     using platform::json::Field;
//     using platform::json::kOmitEmpty;
//     static const platform::json::Fields<Card> fields(
//         Field("id", &Card::ID, kOmitEmpty), Field("time", &Card::Time));
//     return fields;
//   }
//   void EncodeJSON(platform::json::Writer& w, const Card& v) { CardFields().Encode(w, v); }
//   platform::Error DecodeJSON(platform::json::Reader& in, Card* out,
//                              platform::json::DecodeContext& ctx) {
//     return CardFields().Decode(in, out, ctx);
//   }
//
// Alternatively an ADL function `const Fields<Card>& JSONFields(const Card*)`
// makes the codec use the table without the two functions above. A table can
// also be made at run time from a vector of VariantFieldSpec rows, whose
// members are a std::variant of member pointers.
//
// Encoding writes the members in table order; a field marked kOmitEmpty is
// left out when IsEmptyValue holds. Decoding matches each member's key to a
// field exactly, failing that without regard to case, skips unknown members
// without building them, and names fields in type errors as Go does
// ("PumtraData.well_id").
//
// A table is immutable once built; use it from any number of threads.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error/error.h"
#include "platform/json/decode.h"
#include "platform/json/encode.h"
#include "platform/json/kind.h"
#include "platform/json/reader.h"
#include "platform/json/type_name.h"
#include "platform/json/writer.h"
#include "platform/strings/ascii.h"

namespace platform::json {

// Flags of a field.
inline constexpr unsigned kOmitEmpty = 1;

// One row of a table: the JSON key, the member and its flags.
template <class T, class M>
struct FieldSpec {
  std::string_view key;
  M T::*member;
  unsigned flags;
};

template <class T, class M>
FieldSpec<T, M> Field(std::string_view key, M T::*member, unsigned flags = 0) {
  return {key, member, flags};
}

// A row whose member is a std::variant of member pointers of T, the member
// type chosen at run time: for tables made from a record's list of field
// descriptors.
template <class T, class MemberVariant>
struct VariantFieldSpec {
  std::string_view key;
  MemberVariant member;
  unsigned flags;
};

template <class T>
class Fields {
 public:
  template <class... M>
  explicit Fields(FieldSpec<T, M>... specs) {
    fields_.reserve(sizeof...(M));
    (Add(specs), ...);
  }
  template <class MemberVariant>
  explicit Fields(const std::vector<VariantFieldSpec<T, MemberVariant>>& specs) {
    fields_.reserve(specs.size());
    for (const auto& spec : specs) {
      std::visit([&](auto member) { Add(Field(spec.key, member, spec.flags)); }, spec.member);
    }
  }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  void Encode(Writer& w, const T& v) const {
    w.BeginObject();
    for (const auto& field : fields_) {
      if ((field->flags & kOmitEmpty) && field->IsEmpty(v)) continue;
      w.Key(field->key);
      field->Encode(w, v);
    }
    w.EndObject();
  }

  Error Decode(Reader& in, T* out, DecodeContext& ctx) const {
    return internal::DecodeMembers(in, GoTypeName<T>(), ctx, [&](const std::string& key) {
      const FieldBase* field = Find(key);
      if (field == nullptr) return in.Skip();
      DecodeContext::FieldScope scope(ctx, RecordName<T>(), field->key);
      return field->Decode(in, out, ctx);
    });
  }

 private:
  struct FieldBase {
    FieldBase(std::string_view k, unsigned f) : key(k), flags(f) {}
    virtual ~FieldBase() = default;
    virtual void Encode(Writer& w, const T& v) const = 0;
    virtual bool IsEmpty(const T& v) const = 0;
    virtual Error Decode(Reader& in, T* out, DecodeContext& ctx) const = 0;
    std::string key;
    unsigned flags;
  };

  template <class M>
  struct Member final : FieldBase {
    explicit Member(FieldSpec<T, M> spec) : FieldBase(spec.key, spec.flags), member(spec.member) {}
    void Encode(Writer& w, const T& v) const override { EncodeJSON(w, v.*member); }
    bool IsEmpty(const T& v) const override { return IsEmptyValue(v.*member); }
    Error Decode(Reader& in, T* out, DecodeContext& ctx) const override {
      return DecodeJSON(in, &(out->*member), ctx);
    }
    M T::*member;
  };

  template <class M>
  void Add(FieldSpec<T, M> spec) {
    fields_.push_back(std::make_unique<Member<M>>(spec));
  }

  // The field whose key is `key` exactly, else the first whose key equals it
  // without regard to case, else null.
  const FieldBase* Find(std::string_view key) const {
    for (const auto& field : fields_) {
      if (field->key == key) return field.get();
    }
    for (const auto& field : fields_) {
      if (EqualFoldASCII(field->key, key)) return field.get();
    }
    return nullptr;
  }

  std::vector<std::unique_ptr<const FieldBase>> fields_;
};

// Records that name their table through ADL `JSONFields(const T*)`.
template <class T>
concept HasFieldTable = requires(const T* p) {
  { JSONFields(p) } -> std::convertible_to<const Fields<T>&>;
};

template <class T>
requires HasFieldTable<T>
void EncodeJSON(Writer& w, const T& v) { JSONFields(static_cast<const T*>(nullptr)).Encode(w, v); }

template <class T>
requires HasFieldTable<T> Error DecodeJSON(Reader& in, T* out, DecodeContext& ctx) {
  return JSONFields(static_cast<const T*>(nullptr)).Decode(in, out, ctx);
}

}  // namespace platform::json
