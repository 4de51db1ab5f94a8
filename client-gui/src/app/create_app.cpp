/*
 * Builds the app up to the point where its first frame can be drawn. create_app runs prepare_start
 * first, then starts the backend with a hook that wakes the window, wraps the handle in a port and
 * fills in the capture devices. sign_in_with_kept_key works on a finished app that still shows the
 * login screen.
 */
#include "app/create_app.hpp"

#include "profiles/migrate.hpp"
#include "profiles/profile_name.hpp"
#include "profiles/profile_paths.hpp"
#include "settings/palette_style.hpp"
#include "startup/start_language.hpp"
#include "tirna/platform/capture/v4l2.hpp"

namespace tirna::gui {

namespace {

class WindowRedraw final : public backend::GuiContext {
 public:
  explicit WindowRedraw(platform::ui::Waker waker) : waker_(std::move(waker)) {}
  void request_redraw() override { waker_.wake(); }

 private:
  platform::ui::Waker waker_;
};

// The look before any settings are read.
constexpr std::string_view kStartPalette = "classic";

}  // namespace

void prepare_start(const std::string& default_node) {
  choose_start_language();
  migrate_old_profiles(default_node);
  apply_style(palette_named(kStartPalette));
}

std::pair<platform::ui::StyleRecord, platform::ui::StyleRecord> start_styles() {
  std::pair styles{platform::ui::default_dark_style(), platform::ui::default_light_style()};
  apply_palette_style(kStartPalette, styles.first);
  apply_palette_style(kStartPalette, styles.second);
  return styles;
}

std::unique_ptr<App> create_app(platform::ui::Waker waker, std::string default_node, MonoTime now) {
  prepare_start(default_node);
  auto handle = backend::spawn_backend(std::make_shared<WindowRedraw>(waker));
  auto app = std::make_unique<App>(backend_port(std::move(handle)), std::move(default_node), now);
  app->profiles_in_temp_folder = profiles_in_temp_folder();
  app->desktop.cameras = platform::capture::v4l2_cameras();
  app->desktop.screens = platform::capture::x11_screens();
  // The lambda keeps its own copy of the waker, so it does not depend on the parameter outliving
  // this call.
  app->desktop.redraw = [waker] { waker.redraw(); };
  return app;
}

void sign_in_with_kept_key(App& app, std::string username) {
  // std::get throws when another screen is shown, so this may be called only while the login
  // screen is up.
  LoginForm& form = std::get<LoginScreen>(app.screen).form;
  form.username = username;
  form.mode = SignInMode::NoPassword;
  form.busy = true;
  // Braced initializers run left to right, so the profile folder is worked out from username
  // before the name is moved away.
  app.send(backend::BackendCommand::Login{form.node_address, profile_dir(profile_name_for(form.node_address, username)),
                                          std::move(username)});
}

}  // namespace tirna::gui
