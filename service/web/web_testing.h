// Test fixture of the web rules: drives handlers through a real engine with a
// recorded response, and captures the process-wide logger's lines as JSON.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "platform/log/logger.h"
#include "platform/web/engine.h"
#include "platform/web/testing/recorder.h"

namespace service::web {

// Keeps every line the logger writes, in arrival order, and reports each write as successful so
// the logger never sees a failure. Nothing clears the lines; each test gets a fresh object from
// SetUp.
class LineCapture : public platform::log::Output {
 public:
  platform::Error Write(std::string_view line) override {
    lines.emplace_back(line);
    return nullptr;
  }
  std::vector<std::string> lines;
};

class WebTest : public ::testing::Test {
 protected:
  // The shared logger is switched to debug level and JSON output before the new capture is
  // installed, so every line a test provokes lands in capture_ and can be parsed by Lines().
  void SetUp() override {
    ASSERT_EQ(platform::web::SetMode("test"), nullptr);
    auto& std_logger = platform::log::Logger::Std();
    std_logger.SetLevel(platform::log::kDebug);
    std_logger.SetFormatter(platform::log::NewJSONFormatter());
    capture_ = std::make_shared<LineCapture>();
    std_logger.SetOutput(capture_);
  }
  // Only the output is put back on stderr; the level and formatter set in SetUp stay on the shared
  // logger.
  void TearDown() override {
    platform::log::Logger::Std().SetOutput(platform::log::StderrOutput());
  }

  // Builds a new engine on each call and registers the handler at the target's path without its
  // query, so "/a?b=1" is routed at "/a". The given headers are set after the request is built;
  // the recorder returns status, headers and body.
  platform::web::testing::Recorder Serve(
      const platform::web::HandlerFunc& handler, std::string_view method, std::string_view target,
      std::string_view body = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
    platform::web::Engine engine;
    engine.Handle(method, std::string(target.substr(0, target.find('?'))), {handler});
    platform::http::Request request = platform::web::testing::MakeRequest(method, target, body);
    for (const auto& [n, v] : headers) request.headers.Set(n, v);
    platform::web::testing::Recorder recorder;
    engine.Serve(request, recorder);
    return recorder;
  }

  // The captured lines, each parsed as a JSON object.
  std::vector<platform::json::Value> Lines() const {
    std::vector<platform::json::Value> out;
    for (const auto& line : capture_->lines) {
      platform::json::Value v;
      // A line that fails to parse fails the test but is still appended as a default value, so the
      // count of lines stays right.
      EXPECT_EQ(platform::json::Parse(line, &v), nullptr) << line;
      out.push_back(std::move(v));
    }
    return out;
  }

  static std::string Member(const platform::json::Value& v, std::string_view key) {
    const platform::json::Value* m = v.Find(key);
    // A missing member reads as "<absent>", so a failed comparison shows which member was not
    // there.
    return m == nullptr ? "<absent>" : m->string();
  }

  // Shared because the logger holds the same object as its output while the test reads the lines.
  std::shared_ptr<LineCapture> capture_;
};

}  // namespace service::web
