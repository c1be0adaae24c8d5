// Starting the service's own threads. A new thread inherits the nice value
// of the thread that starts it, and the handler pool raises a handler
// thread's for a long task (platform/http/handler_pool.h); so a thread
// started here first takes the process's normal priority, that of its main
// thread, before it runs its body (where raising a priority needs a
// privilege the process lacks, it keeps what it inherited). A thread that
// cannot be started is an error, not an exception.
//
//   std::thread thread;
//   if (Error err = StartThread("an I/O thread", [] { ... }, &thread)) return err;
//
// Safe from any thread.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "platform/error/error.h"

namespace platform {

// The nice value of the process's main thread.
int NormalNice();

// Starts `body` on a new thread held by `*thread`, which must not hold one.
// On failure the error reads "cannot start <what>: <reason>".
Error StartThread(std::string_view what, std::function<void()> body, std::thread* thread);

}  // namespace platform
