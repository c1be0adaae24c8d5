/*
 * Compresses responses with gzip as a middleware, and Gzip checks the level and shares one
 * GzipHandler across all requests. Serve tests each request against its headers, extension and
 * path prefixes. When it compresses, it borrows a GzipStream from a mutex-guarded StreamPool, sets
 * the encoding headers and swaps in a GzipWriter that feeds every write through the stream to the
 * original writer. On return or throw it restores that writer and puts the reset stream back in
 * the pool.
 */
#include "platform/web/gzip.h"

#include <zlib.h>

#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/error/fault.h"
#include "platform/fmt/format.h"

namespace platform::web {

// Used whenever GzipOptions::excluded_extensions is unset, and copied into each handler's set when
// the handler is built.
const std::vector<std::string> kDefaultExcludedExtensions = {".png", ".gif", ".jpeg", ".jpg"};

namespace {

// One deflate stream producing the gzip format, reset between uses.
class GzipStream {
 public:
  explicit GzipStream(int level) {
    stream_ = {};
    // Window bits 15 plus 16 make zlib use the gzip wrapper (header and trailer) instead of its
    // own zlib format.
    if (deflateInit2(&stream_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      Panic("gzip: cannot initialise a deflate stream");
    }
  }
  ~GzipStream() { deflateEnd(&stream_); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Keeps the allocation but clears the state, so a pooled stream starts a fresh gzip member for
  // the next request.
  void Reset() { deflateReset(&stream_); }

  // Compresses `input` (all of it, with Z_FINISH ending the stream), passing
  // each piece of output to `sink`.
  template <class Sink>
  void Deflate(std::string_view input, bool finish, Sink&& sink) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled buffer means deflate may still have output pending, so the loop repeats
    // until a pass leaves room. With Z_NO_FLUSH a pass may produce nothing, and the produced check
    // skips those passes.
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer_);
      stream_.avail_out = sizeof(buffer_);
      deflate(&stream_, flush);
      const size_t produced = sizeof(buffer_) - stream_.avail_out;
      if (produced > 0) sink(std::string_view(buffer_, produced));
    } while (stream_.avail_out == 0);
  }

 private:
  z_stream stream_;
  char buffer_[16 * 1024];
};

// Get reuses a freed stream if there is one, otherwise it builds a new one outside the lock. Put
// resets a stream before storing it. The pool ends up holding as many streams as were ever in use
// at once.
class StreamPool {
 public:
  explicit StreamPool(int level) : level_(level) {}

  std::unique_ptr<GzipStream> Get() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!free_.empty()) {
        std::unique_ptr<GzipStream> s = std::move(free_.back());
        free_.pop_back();
        return s;
      }
    }
    return std::make_unique<GzipStream>(level_);
  }

  void Put(std::unique_ptr<GzipStream> s) {
    s->Reset();
    std::lock_guard<std::mutex> lock(mu_);
    free_.push_back(std::move(s));
  }

 private:
  const int level_;
  std::mutex mu_;
  std::vector<std::unique_ptr<GzipStream>> free_;
};

// 1xx, 204 and 304 answers carry no body, so Close adds no gzip bytes to them.
bool BodyAllowed(int status) {
  return !((status >= 100 && status <= 199) || status == 204 || status == 304);
}

// The writer installed for the rest of a compressed request.
class GzipWriter : public ResponseWriter {
 public:
  GzipWriter(ResponseWriter* inner, GzipStream* stream) : inner_(inner), stream_(stream) {}

  http::Headers& Header() override { return inner_->Header(); }
  // A declared length would describe the uncompressed body, so it is removed before the status
  // goes out.
  void WriteHeader(int status) override {
    inner_->Header().Del("Content-Length");
    inner_->WriteHeader(status);
  }
  void WriteHeaderNow() override {
    if (!inner_->Written()) inner_->Header().Del("Content-Length");
    inner_->WriteHeaderNow();
  }
  void Write(std::string_view bytes) override {
    WriteHeaderNow();
    stream_->Deflate(bytes, false, [this](std::string_view out) { inner_->Write(out); });
  }
  int Status() const override { return inner_->Status(); }
  int64_t Size() const override { return inner_->Size(); }
  bool Written() const override { return inner_->Written(); }

  // Ends the gzip stream. A status that allows no body gets none.
  void Close() {
    // Sends the headers even when nothing was written, then the final block and the trailer.
    // Without this call the client gets a truncated stream.
    WriteHeaderNow();
    if (!BodyAllowed(inner_->Status())) return;
    stream_->Deflate({}, true, [this](std::string_view out) { inner_->Write(out); });
  }

 private:
  ResponseWriter* inner_;
  GzipStream* stream_;
};

// The extension of the last segment of `path`, dot included; "" when none.
std::string_view Extension(std::string_view path) {
  // A separator stops the backward scan before any dot, so "/a.b/c" gives "" and "/x/y.tar.gz"
  // gives ".gz".
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

struct GzipHandler {
  StreamPool pool;
  std::set<std::string, std::less<>> excluded_extensions;
  std::vector<std::string> excluded_paths;

  GzipHandler(int level, GzipOptions options)
      : pool(level), excluded_paths(std::move(options.excluded_paths)) {
    const std::vector<std::string>& ext =
        options.excluded_extensions ? *options.excluded_extensions : kDefaultExcludedExtensions;
    excluded_extensions.insert(ext.begin(), ext.end());
  }

  bool ShouldCompress(const http::Request& request) const {
    if (request.headers.Get("Accept-Encoding").find("gzip") == std::string_view::npos ||
        request.headers.Get("Connection").find("Upgrade") != std::string_view::npos ||
        request.headers.Get("Content-Type").find("text/event-stream") != std::string_view::npos) {
      return false;
    }
    // A path without an extension looks up "", so an empty excluded entry excludes every
    // extensionless path.
    if (excluded_extensions.contains(Extension(request.path))) return false;
    for (const auto& prefix : excluded_paths) {
      if (std::string_view(request.path).starts_with(prefix)) return false;
    }
    return true;
  }

  void Serve(Context& c) {
    if (!ShouldCompress(c.request())) return;
    std::unique_ptr<GzipStream> stream = pool.Get();
    c.Header("Content-Encoding", "gzip");
    c.Header("Vary", "Accept-Encoding");
    GzipWriter writer(&c.writer(), stream.get());
    // writer lives on this stack frame, so the replaced writer must be put back on both exits.
    ResponseWriter* previous = c.set_writer(&writer);
    try {
      c.Next();
    } catch (...) {
      // A fault leaves the answer to the recovery in front: when nothing went
      // out yet, it answers uncompressed.
      c.set_writer(previous);
      // While nothing has been sent, the encoding headers can still be withdrawn, so an outer
      // recovery answers in plain form. Once output has started, the stream is ended instead.
      if (!previous->Written()) {
        previous->Header().Del("Content-Encoding");
        previous->Header().Del("Vary");
      } else {
        writer.Close();
      }
      pool.Put(std::move(stream));
      throw;
    }
    // Close still writes through both the stream and the writer, so it must run before the restore
    // and before Put.
    writer.Close();
    c.set_writer(previous);
    pool.Put(std::move(stream));
  }
};

}  // namespace

HandlerFunc Gzip(int level, GzipOptions options) {
  if (level < kDefaultCompression || level > kBestCompression) {
    Panic(Format("gzip: invalid compression level: %d", level));
  }
  auto handler = std::make_shared<GzipHandler>(level, std::move(options));
  return [handler](Context& c) { handler->Serve(c); };
}

}  // namespace platform::web
