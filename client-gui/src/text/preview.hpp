#pragma once
// The one line that stands for a message in the conversation list, notifications, the reply
// preview and the chat header.

#include <string>
#include <string_view>

namespace tirna::gui {

// A forward previews as its inner text; stickers, photos, voice notes and files by their kind;
// plain text without markup, spoilers masked, white space runs made single spaces. Not shortened.
std::string message_preview(std::string_view text);

}  // namespace tirna::gui
