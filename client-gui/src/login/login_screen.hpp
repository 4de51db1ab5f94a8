#pragma once
// The login screen: the page (one column below 944 points, two above), the form, the header.

#include "app/app.hpp"

namespace tirna::gui {

// Whether a node address may be used: https, or plain http to a loopback host only.
bool node_address_allowed(std::string_view trimmed_address);

// The form, drawn in the current column of `width` points; `compact`: the page shows the title
// beside it.
void render_login(LoginForm& form, App& app, bool compact, float width);
// The title, tagline and feature rows of the wide page.
void render_login_features();
// Fills the central panel with the login page.
void render_login_page(LoginForm& form, App& app);

// The interface language choice; a change is written to "language.txt".
void language_selector();

}  // namespace tirna::gui
