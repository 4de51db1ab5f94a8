#include "startup/window_options.hpp"

#include <tuple>

#include "app/create_app.hpp"
#include "startup/program_icon.hpp"
#include "tirna/backend/media/decode_image.hpp"

namespace tirna::gui {

platform::ui::WindowOptions main_window_options() {
  platform::ui::WindowOptions options;
  options.title = "Tirna";
  options.width = 1200;
  options.height = 800;
  options.min_width = 480;
  options.min_height = 360;
  options.maximised = false;
  std::tie(options.dark_style, options.light_style) = start_styles();
  // The icon is built in, so it always decodes; were it ever damaged the window would open with
  // the desktop's default icon rather than not at all.
  if (auto icon = backend::decode_image(program_icon_png())) {
    options.icon = platform::ui::Image{int(icon->width), int(icon->height), std::move(icon->rgba)};
  }
  return options;
}

}  // namespace tirna::gui
