#include "gst_loop.hpp"

#include <gst/gst.h>

#include <thread>

namespace tirna::platform::webrtc::detail {

namespace {

struct Loop {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;

  Loop() {
    gst_init(nullptr, nullptr);
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    // Lives as long as the process: pipelines of any thread may still post to it at exit.
    std::thread([this] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
    }).detach();
  }
};

}  // namespace

GMainContext* gst_main_context() {
  static Loop* loop = new Loop();
  return loop->context;
}

}  // namespace tirna::platform::webrtc::detail

// GLib, GStreamer and libnice keep allocations for the life of the process (the type system,
// their thread pools, the loop above); LeakSanitizer would report them at exit. They are built
// without frame pointers, so their allocations' stacks end inside them: OpenSSL's too, which
// GStreamer's DTLS element sometimes leaves behind when a connection ends mid-handshake.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libgstreamer-1.0.so\n"
         "leak:libgstbase-1.0.so\nleak:libgstwebrtc\nleak:libgstsdp-1.0.so\nleak:libnice.so\n"
         "leak:libgstrtp\nleak:libgstdtls\nleak:libgstsrtp\nleak:libgstsctp\nleak:libgstnice\nleak:libcrypto.so.3\n";
}
