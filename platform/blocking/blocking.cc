/*
 * Sets the calling thread's installed word while a mark lives; exchange records an enclosing mark,
 * so only the outermost mark clears it.
 */
#include "platform/blocking/blocking.h"

namespace platform {
namespace {

thread_local std::atomic<bool>* installed_word = nullptr;

}  // namespace

ScopedBlocking::ScopedBlocking()
    : word_(installed_word), was_marked_(word_ && word_->exchange(true)) {}

ScopedBlocking::~ScopedBlocking() {
  if (word_ && !was_marked_) word_->store(false);
}

void ScopedBlocking::InstallForThisThread(std::atomic<bool>* word) { installed_word = word; }

}  // namespace platform
