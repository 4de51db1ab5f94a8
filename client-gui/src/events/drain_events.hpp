#pragma once

namespace tirna::gui {

struct App;

// Applies every event waiting from the backend, in arrival order, each only on the screen it
// belongs to: sign-in answers on the login screen, node information on the login or main screen,
// everything else on the main screen; the rest is dropped whole. True when an event changed what
// is shown (one that repeats what the screen holds, such as a periodic answer, does not).
bool drain_events(App& app);

}  // namespace tirna::gui
