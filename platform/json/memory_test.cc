// How much memory decoding takes beside its text: a body is decoded into its
// target without building what the target has no place for, and a document
// of no fixed type stays within a small multiple of its text. The binary
// counts every allocation of the process.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/json/codec.h"
#include "platform/json/document.h"

namespace {

std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};

void* Allocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = live_bytes += malloc_usable_size(p);
  size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Free(void* p) {
  if (p == nullptr) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

// The most memory allocated at once while `f` runs, beyond what was live
// before it.
template <class F>
size_t PeakDuring(F f) {
  const size_t before = live_bytes.load();
  peak_bytes = before;
  f();
  return peak_bytes.load() - before;
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace card {

struct Card {
  std::string DynaID;
  float Frequency = 0;
  platform::Time CheckDate;
};

const platform::json::Fields<Card>& JSONFields(const Card*) {
  using platform::json::Field;
  static const platform::json::Fields<Card> fields(
      Field("id", &Card::DynaID), Field("cc1", &Card::Frequency), Field("time", &Card::CheckDate));
  return fields;
}

}  // namespace card

namespace platform::json {
namespace {

constexpr size_t kBodySize = 1 << 20;

// `open`, then `item` repeated to about kBodySize bytes (comma-separated),
// then `close`.
std::string Repeated(std::string_view open, std::string_view item, std::string_view close) {
  std::string text(open);
  text.reserve(kBodySize + item.size() + close.size() + 1);
  text += item;
  while (text.size() < kBodySize) {
    text += ',';
    text += item;
  }
  return text + std::string(close);
}

TEST(DecodeMemory, WhatTheTargetLacksIsNotBuilt) {
  struct Case {
    std::string body;
    std::string error;  // "ok" for none
  } cases[] = {
      {Repeated("[", "1", "]"), "json: cannot unmarshal array into Go value of type card.Card"},
      {Repeated("[", R"("")", "]"), "json: cannot unmarshal array into Go value of type card.Card"},
      {Repeated(R"({"foo":[)", R"({"a":[1,"x",null]})", R"(],"id":"c1"})"), "ok"},
      {Repeated("{", R"("k":1)", R"(,"id":"c1"})"), "ok"},
      {Repeated(R"({"id":"c1","cc1":[)", "1", "]}"),
       "json: cannot unmarshal array into Go struct field Card.cc1 of type float32"},
      {std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'),
       "json: cannot unmarshal array into Go value of type card.Card"},
  };
  for (const Case& c : cases) {
    card::Card target;
    Error err;
    const size_t peak = PeakDuring([&] {
      err = Unmarshal(c.body, &target);
      EXPECT_EQ(err ? err->Text() : "ok", c.error);
      err = DecodeFirst(c.body, &target);
    });
    EXPECT_EQ(err ? err->Text() : "ok", c.error);
    EXPECT_LT(peak, 64u << 10) << c.body.substr(0, 40);
    if (c.error == "ok") {
      EXPECT_EQ(target.DynaID, "c1");
    }
  }
}

TEST(DecodeMemory, DocumentStaysWithinASmallMultipleOfItsText) {
  const std::string texts[] = {
      Repeated("[", "1", "]"),
      Repeated("[", R"("")", "]"),
      Repeated("[", "{}", "]"),
      Repeated("{", R"("":0)", "}"),
      Repeated(R"({"filter":{"cc1":{"$lte":[)", "[1,[2]]", "]}}}"),
  };
  for (const std::string& text : texts) {
    size_t slots = 0;
    const size_t peak = PeakDuring([&] {
      Document doc;
      DecodeContext ctx;
      ASSERT_EQ(ParseDocument(text, &doc, ctx), nullptr);
      slots = doc.root().size();
    });
    EXPECT_GT(slots, 0u);
    EXPECT_LE(peak, 9 * text.size()) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace platform::json
