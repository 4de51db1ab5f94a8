#pragma once
// The window of a program the benchmark started, on the X display named by DISPLAY (apart from
// the benchmarks themselves, whose headers clash with Xlib's macros).

#include <sys/types.h>

namespace tirna::bench {

// Unmaps the top-level window that carries the process id `pid` (as GLFW marks its windows);
// false when there is none.
bool unmap_window_of(pid_t pid);

}  // namespace tirna::bench
