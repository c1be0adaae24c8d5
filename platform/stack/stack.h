// Call-stack capture: the frames of the calling thread with their source
// file, line, program counter and demangled function name, read from the
// program's own debug information (build with -g; inlined calls appear as
// frames of their own). Frames without debug information keep their program
// counter and, when the symbol table knows it, their function name.
//
//   platform::stack::Trace trace = platform::stack::Trace::Capture(0);
//   for (const auto& f : trace.frames()) use(f.file, f.line, f.function);
//
// Capture may be called from any number of threads at once; a Trace is a
// plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::stack {

struct Frame {
  bool found = false;    // debug or symbol information was found for the pc
  std::string file;      // full path of the source file; empty when unknown
  int64_t line = 0;      // 1-based; 0 when unknown
  uintptr_t pc = 0;      // the program counter inside the call instruction
  std::string function;  // demangled full name; empty when unknown
};

class Trace {
 public:
  Trace() = default;
  explicit Trace(std::vector<Frame> frames) : frames_(std::move(frames)) {}

  // The frames of the calling thread, innermost first. skip 0 starts with
  // the function that calls Capture, skip 1 with its caller, and so on.
  static Trace Capture(int skip);

  // The frames of the program counters `pcs` (each inside its call
  // instruction, innermost first), as Capture would have reported them.
  static Trace Symbolize(const uintptr_t* pcs, size_t count);

  const std::vector<Frame>& frames() const { return frames_; }

  // One "function\n\tfile:line" pair per frame, joined by new lines; the
  // form that "%+v" of a stack-carrying error prints after its text.
  std::string Text() const;

 private:
  std::vector<Frame> frames_;
};

}  // namespace platform::stack
