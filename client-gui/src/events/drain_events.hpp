#pragma once

namespace tirna::gui {

struct App;

// Applies every event waiting from the backend, in arrival order, each only on the screen it
// belongs to: sign-in answers on the login screen, node information on the login or main screen,
// everything else on the main screen; the rest is dropped whole.
void drain_events(App& app);

}  // namespace tirna::gui
