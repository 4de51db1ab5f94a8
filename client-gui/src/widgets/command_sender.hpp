#pragma once
// How a widget hands a command to the backend: the window passes its BackendHandle's send, a
// test a recorder.

#include <functional>

#include "tirna/backend/commands.hpp"

namespace tirna::gui {

using CommandSender = std::function<void(backend::BackendCommand)>;

}  // namespace tirna::gui
