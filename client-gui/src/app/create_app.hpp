#pragma once

#include <memory>

#include "app/app.hpp"
#include "tirna/platform/ui/window.hpp"

namespace tirna::gui {

// The app of a normal start, before its first frame: the interface language, old profile folders
// renamed, the classic look, and the backend thread started (its events wake the window).
std::unique_ptr<App> create_app(platform::ui::Waker waker, std::string default_node, MonoTime now);

// The same steps before the backend: for an app whose backend is given.
void prepare_start(const std::string& default_node);

}  // namespace tirna::gui
