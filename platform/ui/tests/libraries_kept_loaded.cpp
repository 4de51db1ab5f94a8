// Libraries that keep allocations for the life of the process in their own globals, but are
// unloaded again before LeakSanitizer looks: their blocks then seem lost, with stacks in a module
// that is gone (or in whichever library was loaded at its addresses since). Loaded once for good
// here, their globals stay in view and Mesa's frames can be named by the suppressions.
// - Mesa's software GL driver, which the window unloads with its context;
// - libgomp and pixman, which ALSA's sample-rate and A52 plugins bring in (through FFmpeg, libsoxr
//   and librsvg) each time the sound devices are listed, and take away with PortAudio's end.

#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool libraries_kept = [] {
  for (const char* library : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libgomp.so.1", "libpixman-1.so.0"})
    dlopen(library, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
  return true;
}();

}  // namespace
