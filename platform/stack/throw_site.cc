#include "platform/stack/throw_site.h"

#include <dlfcn.h>
#include <unwind.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::stack {
namespace {

constexpr size_t kMaxThrowFrames = 128;

// The latest throw of one thread: the thrown object and the program counters
// of its frames, from the throw outward.
struct ThrowRecord {
  const void* object;
  size_t depth;
  uintptr_t pcs[kMaxThrowFrames];
};

thread_local ThrowRecord latest_throw;

_Unwind_Reason_Code RecordFrame(_Unwind_Context* context, void* arg) {
  auto* record = static_cast<ThrowRecord*>(arg);
  if (record->depth == kMaxThrowFrames) return _URC_END_OF_STACK;
  int before_instruction = 0;
  uintptr_t pc = _Unwind_GetIPInfo(context, &before_instruction);
  if (pc == 0) return _URC_END_OF_STACK;
  // A return address points after its call; the call is one byte earlier.
  record->pcs[record->depth++] = before_instruction ? pc : pc - 1;
  return _URC_NO_REASON;
}

// The parameters as the compiler declares them: object, std::type_info*,
// destructor.
using ThrowFunction = void (*)(void*, void*, void (*)(void*));

ThrowFunction RuntimeThrow() {
  static const auto runtime_throw =
      reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
  if (runtime_throw == nullptr) std::abort();
  return runtime_throw;
}

// Frames of the interposed entry, of the C++ runtime and of the standard
// library, which come first when the library raises the exception. The
// runtime library carries neither debug information nor a symbol table that
// names its internal functions: a frame known by nothing is taken as its.
bool IsRuntimeFrame(const Frame& frame) {
  std::string_view name = frame.function;
  return !frame.found || name.starts_with("__cxa_") || name.starts_with("std::") ||
         name.starts_with("__gnu_cxx::") || name.starts_with("__cxxabiv1::");
}

}  // namespace

std::optional<Trace> ThrowSiteTrace(const std::exception& thrown) {
  const ThrowRecord& record = latest_throw;
  if (record.depth == 0 || record.object != dynamic_cast<const void*>(&thrown)) {
    return std::nullopt;
  }
  const Trace all = Trace::Symbolize(record.pcs, record.depth);
  size_t first = 0;
  while (first < all.frames().size() && IsRuntimeFrame(all.frames()[first])) ++first;
  if (first == all.frames().size()) return all;
  std::vector<Frame> frames(all.frames().begin() + static_cast<ptrdiff_t>(first),
                            all.frames().end());
  return Trace(std::move(frames));
}

}  // namespace platform::stack

// The interposed throw entry: the executable's definition comes before the
// runtime library's in symbol lookup, so every throw of the process lands
// here, also those raised inside the standard library.
extern "C" void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using platform::stack::latest_throw;
  latest_throw.object = object;
  latest_throw.depth = 0;
  _Unwind_Backtrace(platform::stack::RecordFrame, &latest_throw);
  platform::stack::RuntimeThrow()(object, type, destroy);
  std::abort();  // the runtime's throw does not return
}
