#pragma once
// GLib's errors as our texts.

#include <glib.h>

#include <string>

namespace tirna::platform::desktop {

// The message of `error` ("?" for none); the error is freed.
inline std::string take_gerror_text(GError* error) {
  std::string text = error != nullptr ? error->message : "?";
  g_clear_error(&error);
  return text;
}

}  // namespace tirna::platform::desktop
