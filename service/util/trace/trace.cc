/*
 * Defines `pid`, filled once from getpid() during static initialization.
 */
#include "service/util/trace/trace.h"

#include <unistd.h>

namespace service::trace {

const int64_t pid = static_cast<int64_t>(::getpid());

}  // namespace service::trace
