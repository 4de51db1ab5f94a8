#pragma once
// Tests against a real Secret Service: the test runs itself again in a child process inside a
// D-Bus session of its own with gnome-keyring's secrets component, whose login keyring is made
// with an empty password (an empty line: no input at all leaves it uncreated), and with a home
// folder of its own, so no desktop session and no real keyring is touched.

#include <filesystem>

namespace tirna::core::testing {

// Whether this process is the keyring child: the one process of a test program that may reach a
// session bus.
bool is_keyring_child();

// True in the keyring child, where the test body runs. In the parent, runs the child and checks
// that it ran this one test and passed.
bool inside_keyring_session();

// Whether the keyring holds an item for the profile folder, under any schema: seen the way any
// other program of the desktop would find it.
bool keyring_holds_item_for(const std::filesystem::path& profile);

}  // namespace tirna::core::testing
