// Mesa's software GL driver keeps allocations until the process ends and is unloaded before
// LeakSanitizer looks; it is loaded once for good here, so its frames can be named and suppressed.

#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool driver_kept = [] {
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
  return true;
}();

}  // namespace
