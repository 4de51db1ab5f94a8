#pragma once
// GStreamer for the whole process: initialised once, with a GLib main loop on a thread of its
// own that serves the pipelines' buses.

#include <glib.h>

namespace tirna::platform::webrtc::detail {

// Initialises GStreamer on the first call; the context the loop thread runs.
GMainContext* gst_main_context();

}  // namespace tirna::platform::webrtc::detail
