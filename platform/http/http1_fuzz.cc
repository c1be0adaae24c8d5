// Fuzz target of the HTTP/1 request reader: the input after its first two
// bytes is what a client sends on one connection, any number of pipelined
// requests, delivered in pieces whose lengths the first two bytes choose
// (0: all at once). Each piece is sent only when the server has taken in the
// one before, so the reader sees exactly those boundaries. The client then
// ends its side; the server must answer with HTTP/1.x responses only and
// close the connection.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fuzz/input.h"
#include "platform/http/fuzz_server.h"

namespace {

using platform::http::FuzzServer;

constexpr auto kPatience = std::chrono::seconds(20);

// The client's end of one connection: what it sends and what it received.
class Client {
 public:
  explicit Client(int fd) : fd_(fd), deadline_(std::chrono::steady_clock::now() + kPatience) {}
  ~Client() { close(fd_); }

  // Sends `piece` whole, reading answers meanwhile, then waits until the
  // server has read all of it or closed.
  void Send(std::string_view piece) {
    while (!piece.empty() && !closed_) {
      ssize_t n = send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (n > 0) {
        piece.remove_prefix(static_cast<size_t>(n));
      } else if (errno == EAGAIN) {
        Wait(POLLIN | POLLOUT);
      } else {
        closed_ = true;  // the server closed: what is left is never read
      }
    }
    while (!closed_ && Unread() > 0) Wait(POLLIN);
  }

  // Ends the sending side and reads until the server closes.
  void Finish() {
    shutdown(fd_, SHUT_WR);
    while (!closed_) Wait(POLLIN);
  }

  const std::string& received() const { return received_; }

 private:
  // Bytes sent that the server has not read yet.
  int Unread() const {
    int n = 0;
    if (ioctl(fd_, TIOCOUTQ, &n) != 0) FuzzServer::Fail("ioctl");
    return n;
  }

  void Wait(short events) {
    if (std::chrono::steady_clock::now() > deadline_) {
      std::fprintf(stderr, "http1_fuzz: the server neither answered nor closed\n");
      std::abort();
    }
    // A short wait: the server usually takes a piece in within microseconds.
    pollfd p{fd_, events, 0};
    const timespec wait{0, 50'000};
    ppoll(&p, 1, &wait, nullptr);
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) Receive();
  }

  void Receive() {
    char buf[16384];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        received_.append(buf, static_cast<size_t>(n));
      } else {
        if (n == 0 || errno != EAGAIN) closed_ = true;
        return;
      }
    }
  }

  const int fd_;
  const std::chrono::steady_clock::time_point deadline_;
  std::string received_;
  bool closed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::fuzz::Input in(data, size);
  uint16_t random = in.Value<uint16_t>();
  const size_t max_piece = random == 0 ? SIZE_MAX : 1 + (random & 0xff);
  std::string_view stream = in.Rest();

  Client client(FuzzServer::Get().ConnectHttp1());
  while (!stream.empty()) {
    random ^= static_cast<uint16_t>(random << 7);
    random ^= static_cast<uint16_t>(random >> 9);
    size_t n = max_piece == SIZE_MAX ? stream.size() : 1 + random % max_piece;
    n = std::min(n, stream.size());
    client.Send(stream.substr(0, n));
    stream.remove_prefix(n);
  }
  client.Finish();
  const std::string& answers = client.received();
  if (!answers.empty() && !answers.starts_with("HTTP/1.1 ") && !answers.starts_with("HTTP/1.0 ")) {
    std::fprintf(stderr, "http1_fuzz: not an HTTP/1.x answer: %.40s\n", answers.c_str());
    std::abort();
  }
  return 0;
}
