// Fuzz target of JSON request bodies: the parser with an encode/parse round
// trip, and a create body read by ParseJSON into the card record (with the
// project name of the input, so that the name's rewriting runs too), whose
// encoding must decode back to a record with the same encoding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "internal/app/model/entity/e_pumtra.h"
#include "platform/fuzz/input.h"
#include "platform/json/codec.h"
#include "platform/web/engine.h"
#include "platform/web/mode.h"
#include "platform/web/testing/recorder.h"
#include "service/util/json/json.h"
#include "service/web/web.h"

namespace {

using app::entity::PumtraData;

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "json_body_fuzz: %s: %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

// Encodes `value`, decodes the text into a fresh T and checks that it
// encodes to the same text. Values that cannot be encoded are left alone.
template <class T>
void CheckRoundTrip(const T& value, platform::Error (*decode)(std::string_view, T*)) {
  std::string first;
  if (service::json::Marshal(value, &first)) return;
  T again{};
  Check(!decode(first, &again), "cannot decode its own encoding", first);
  std::string second;
  Check(!service::json::Marshal(again, &second), "cannot encode a decoded value", first);
  Check(first == second, "the encoding changed in a round trip", first);
}

platform::Error ParseValue(std::string_view text, platform::json::Value* out) {
  return platform::json::Parse(text, out);
}

platform::Error UnmarshalCard(std::string_view text, PumtraData* out) {
  return service::json::Unmarshal(text, out);
}

void ReadCard(platform::web::Context& c) {
  PumtraData card;
  if (service::web::ParseJSON(c, &card)) return;
  CheckRoundTrip(card, &UnmarshalCard);
}

platform::web::Engine& CardEngine() {
  static platform::web::Engine* engine = [] {
    std::ignore = platform::web::SetMode("release");
    auto* e = new platform::web::Engine();
    e->Handle("POST", "/core/cards", {&ReadCard});
    return e;
  }();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::fuzz::Input in(data, size);
  const std::string project(in.Text(16));
  const std::string_view body = in.Rest();

  platform::json::Value doc;
  if (!platform::json::Parse(body, &doc)) CheckRoundTrip(doc, &ParseValue);

  platform::http::Request request =
      platform::web::testing::MakeRequest("POST", "/core/cards", body);
  if (!project.empty()) request.headers.Set(service::web::kProjectKey, project);
  platform::web::testing::Recorder recorder;
  CardEngine().Serve(request, recorder);
  return 0;
}
