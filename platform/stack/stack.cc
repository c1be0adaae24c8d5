#include "platform/stack/stack.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace platform::stack {
namespace {

// A runaway recursion must not make the trace itself huge.
constexpr size_t kMaxFrames = 128;

void IgnoreError(void*, const char*, int) {}

// The process's one libbacktrace state: it caches the debug information and
// is safe for concurrent use (created in threaded mode).
backtrace_state* State() {
  static backtrace_state* const state =
      backtrace_create_state(nullptr, /*threaded=*/1, IgnoreError, nullptr);
  return state;
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

int OnFrame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  auto* frames = static_cast<std::vector<Frame>*>(data);
  Frame frame;
  frame.pc = pc;
  if (file != nullptr) frame.file = file;
  frame.line = line;
  if (function != nullptr) frame.function = Demangle(function);
  frame.found = file != nullptr || function != nullptr;
  frames->push_back(std::move(frame));
  return frames->size() >= kMaxFrames ? 1 : 0;
}

void OnSymbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
  if (symbol == nullptr) return;
  auto* frame = static_cast<Frame*>(data);
  frame->function = Demangle(symbol);
  frame->found = true;
}

// The debug information names functions without scope or parameters; the
// symbol table has the full name of the function that owns each pc. Calls
// inlined there share its pc and come before it, so only the last frame of
// each run of equal pcs takes the symbol's name.
void NameFromSymbols(backtrace_state* state, std::vector<Frame>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i + 1 < frames.size() && frames[i + 1].pc == frames[i].pc) continue;
    backtrace_syminfo(state, frames[i].pc, OnSymbol, IgnoreError, &frames[i]);
  }
}

}  // namespace

__attribute__((noinline)) Trace Trace::Capture(int skip) {
  Trace trace;
  backtrace_state* state = State();
  if (state == nullptr) return trace;
  backtrace_full(state, skip + 1, OnFrame, IgnoreError, &trace.frames_);
  NameFromSymbols(state, trace.frames_);
  return trace;
}

Trace Trace::Symbolize(const uintptr_t* pcs, size_t count) {
  Trace trace;
  backtrace_state* state = State();
  if (state == nullptr) return trace;
  for (size_t i = 0; i < count && trace.frames_.size() < kMaxFrames; ++i) {
    backtrace_pcinfo(state, pcs[i], OnFrame, IgnoreError, &trace.frames_);
  }
  NameFromSymbols(state, trace.frames_);
  return trace;
}

std::string Trace::Text() const {
  std::string text;
  for (const Frame& frame : frames_) {
    if (!text.empty()) text.push_back('\n');
    text.append(frame.function.empty() ? "???" : frame.function);
    text.append("\n\t");
    text.append(frame.file.empty() ? "???" : frame.file);
    text.push_back(':');
    text.append(std::to_string(frame.line));
  }
  return text;
}

}  // namespace platform::stack
