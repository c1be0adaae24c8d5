/*
 * Implements the per-request Context. Reset readies a pooled context for one request, Run starts
 * its handler chain, and a single index_ shared by Next and Abort decides which handler runs next.
 * Responses go through writer_, which is the private EngineWriter unless middleware installs
 * another writer with set_writer. EngineWriter holds back the status until the first body write or
 * an explicit WriteHeaderNow sends the head.
 */
#include "platform/web/context.h"

namespace platform::web {

// The writer over the server's response: it keeps the status pending until
// the head is written.
class Context::EngineWriter : public ResponseWriter {
 public:
  // Reset runs once per request on a reused writer. Size -1 marks the head as not yet sent, and
  // 200 is the status used if no handler sets one.
  void Reset(http::ResponseWriter* response) {
    response_ = response;
    status_ = 200;
    size_ = -1;
  }

  http::Headers& Header() override { return response_->header(); }
  void WriteHeader(int status) override {
    // A non-positive status, or any status given after the head has gone out, is ignored, because
    // the head cannot be changed once sent.
    if (status > 0 && !Written()) status_ = status;
  }
  void WriteHeaderNow() override {
    if (Written()) return;
    // Size is set to 0 before the head is sent, so Written() already holds true during and after
    // the send.
    size_ = 0;
    response_->WriteHeader(status_);
  }
  void Write(std::string_view bytes) override {
    WriteHeaderNow();
    response_->Write(bytes);
    // Size counts only the body bytes; an empty write still sends the head and leaves the size at
    // 0.
    size_ += static_cast<int64_t>(bytes.size());
  }
  int Status() const override { return status_; }
  int64_t Size() const override { return size_; }
  bool Written() const override { return size_ != -1; }

 private:
  http::ResponseWriter* response_ = nullptr;
  int status_ = 200;
  int64_t size_ = -1;
};

Context::Context() : engine_writer_(std::make_unique<EngineWriter>()) {}

// Every per-request field is cleared, because the pooled context may still hold the last request's
// state. This includes a writer installed by that request's middleware, which writer_ drops in
// favour of the engine writer.
void Context::Reset(http::Request* request, http::ResponseWriter* response) {
  request_ = request;
  static_cast<EngineWriter*>(engine_writer_.get())->Reset(response);
  writer_ = engine_writer_.get();
  handlers_ = nullptr;
  index_ = -1;
  params_.clear();
  full_path_.clear();
  keys_.clear();
}

void Context::Run(const HandlersChain* handlers) {
  handlers_ = handlers;
  index_ = -1;
  Next();
}

std::string_view Context::GetHeader(std::string_view name) const {
  return request_->headers.Get(name);
}

std::string Context::Query(std::string_view name) const { return request_->Query(name); }

std::string_view Context::Param(std::string_view name) const {
  for (const auto& p : params_) {
    if (p.key == name) return p.value;
  }
  return {};
}

ResponseWriter* Context::set_writer(ResponseWriter* writer) {
  ResponseWriter* old = writer_;
  writer_ = writer;
  return old;
}

void Context::Header(std::string_view name, std::string_view value) {
  if (value.empty()) {
    writer_->Header().Del(name);
  } else {
    writer_->Header().Set(name, value);
  }
}

void Context::Status(int status) { writer_->WriteHeader(status); }

namespace {
bool BodyAllowedForStatus(int status) {
  return !((status >= 100 && status <= 199) || status == 204 || status == 304);
}
}  // namespace

void Context::Data(int status, std::string_view content_type, std::string_view body) {
  Status(status);
  // The content type is set before Write, because Write sends the head and later header changes
  // would not go out.
  writer_->Header().Set("Content-Type", content_type);
  if (BodyAllowedForStatus(status)) {
    writer_->Write(body);
  } else {
    writer_->WriteHeaderNow();
  }
}

// All calls share index_, so a nested Next advances the same position. For a chain A, B, C where A
// calls Next, B and C run inside that call and the index ends at 3. Back in A's loop it becomes 4,
// so no handler runs twice. Abort's kAbortIndex (2^40) lies past any chain's length, so this loop,
// and any enclosing ones, stop.
void Context::Next() {
  ++index_;
  while (handlers_ != nullptr && index_ < static_cast<int64_t>(handlers_->size())) {
    (*handlers_)[static_cast<size_t>(index_)](*this);
    ++index_;
  }
}

void Context::Abort() { index_ = kAbortIndex; }

void Context::AbortWithStatus(int status) {
  Status(status);
  writer_->WriteHeaderNow();
  Abort();
}

// Keys are found by a linear scan, and setting an existing key replaces its value in place, so
// each key appears once.
void Context::Set(std::string_view key, std::any value) {
  for (auto& kv : keys_) {
    if (kv.first == key) {
      kv.second = std::move(value);
      return;
    }
  }
  keys_.emplace_back(std::string(key), std::move(value));
}

const std::any* Context::Get(std::string_view key) const {
  for (const auto& kv : keys_) {
    if (kv.first == key) return &kv.second;
  }
  return nullptr;
}

}  // namespace platform::web
