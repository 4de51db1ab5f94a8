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
