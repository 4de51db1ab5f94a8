// Mesa's software GL driver keeps allocations until the process ends and is unloaded before
// LeakSanitizer looks, which leaves them with no module to be named by. Every window test program
// loads it once for good, so the sanitizer build's suppressions name its frames.

#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool driver_kept = [] {
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
  return true;
}();

}  // namespace
