// A server with a trivial handler for the load benchmark: every request is
// answered 200 with "hello, world\n" as text. Prints the bound port, then
// serves until killed.
//
//   http_trivial_server 127.0.0.1:0 [cert.pem key.pem]

#include <cstdio>
#include <memory>

#include "platform/http/server.h"

namespace {

class HelloHandler : public platform::http::Handler {
 public:
  void Serve(platform::http::Request&, platform::http::ResponseWriter& response) override {
    response.header().Set("Content-Type", "text/plain");
    response.Write("hello, world\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s host:port [cert.pem key.pem]\n", argv[0]);
    return 2;
  }
  platform::http::Server server(argv[1], std::make_shared<HelloHandler>());
  platform::Error err = argc == 4 ? server.ListenTLS(argv[2], argv[3]) : server.Listen();
  if (err) {
    std::fprintf(stderr, "%s\n", err->Text().c_str());
    return 1;
  }
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  err = server.Serve();
  std::fprintf(stderr, "%s\n", err->Text().c_str());
  return 1;
}
