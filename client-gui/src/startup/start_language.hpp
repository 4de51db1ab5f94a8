#pragma once

#include <string>

namespace tirna::gui {

// The first language of the system's preference (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG), as
// a preference list entry ("ru_RU.UTF-8" gives "ru-RU"); empty when none is set.
std::string system_preferred_language();

// "language.txt" when it names a language, else the system's preference negotiated.
void choose_start_language();

}  // namespace tirna::gui
