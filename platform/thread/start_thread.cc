/*
 * Starts threads that first reset their own nice value to the process's normal one, read through
 * the main thread's id, and then run the caller's body. A failure to create the thread, which
 * std::thread reports as std::system_error, becomes an Error.
 */
#include "platform/thread/start_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace platform {

int NormalNice() {
  // getpriority returns -1 for a nice value of -1 as well as on failure.
  errno = 0;
  // With PRIO_PROCESS and the process id, this reads the nice value of the main thread, whose
  // thread id equals the process id; on failure it falls back to 0.
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  return errno == 0 ? nice : 0;
}

Error StartThread(std::string_view what, std::function<void()> body, std::thread* thread) {
  try {
    *thread = std::thread([body = std::move(body)] {
      // The thread's own id is used as the PRIO_PROCESS target, so only this thread's nice value
      // is read and set.
      auto tid = static_cast<id_t>(syscall(SYS_gettid));
      int normal = NormalNice();
      errno = 0;
      int inherited = getpriority(PRIO_PROCESS, tid);
      // The setpriority result is ignored, so a change that lacks the privilege leaves the
      // inherited value in place.
      if (errno == 0 && inherited != normal) setpriority(PRIO_PROCESS, tid, normal);
      body();
    });
  } catch (const std::system_error& e) {
    return NewError("cannot start " + std::string(what) + ": " + e.code().message());
  }
  return nullptr;
}

}  // namespace platform
