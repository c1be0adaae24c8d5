// A mark that the calling thread waits for something that can take long
// while its work holds the thread: another request's commit, a turn behind
// other writers. The pool that runs the thread reads the mark and may start
// another thread at once, instead of waiting until its own rule (the time
// spent in one task) says that the thread is blocked.
//
//   {
//     platform::ScopedBlocking waiting;
//     ready.wait(lock, [&] { return done; });
//   }
//
// A thread marks only itself. Where the thread's pool installed no word
// (InstallForThisThread), the mark does nothing.
#pragma once

#include <atomic>

namespace platform {

class ScopedBlocking {
 public:
  ScopedBlocking();
  ~ScopedBlocking();

  ScopedBlocking(const ScopedBlocking&) = delete;
  ScopedBlocking& operator=(const ScopedBlocking&) = delete;

  // Makes the marks of the calling thread set `*word` (null: no word) while
  // they live; `*word` must outlive the thread's marks.
  static void InstallForThisThread(std::atomic<bool>* word);

 private:
  std::atomic<bool>* const word_;
  const bool was_marked_;  // an enclosing mark of the same thread
};

}  // namespace platform
