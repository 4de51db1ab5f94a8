#pragma once
// The picture on the clipboard, for the paste shortcut. Reading it waits for the program that owns
// the clipboard, so it runs on a thread of its own and the frame polls the outcome.

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

namespace tirna::gui {

struct ClipboardImage {
  std::vector<std::uint8_t> rgba;  // unmultiplied, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The clipboard's picture (PNG, as X11 programs offer pictures) on the display DISPLAY names;
// none when the clipboard holds text that is not only white space (a text paste is the text
// fields'), holds no picture, or cannot be read. The owner has `answer_time` for each answer.
// Blocks: call it off the window thread.
inline constexpr std::chrono::milliseconds kClipboardAnswerTime{2000};
std::optional<ClipboardImage> clipboard_image(std::chrono::milliseconds answer_time = kClipboardAnswerTime);

// clipboard_image on a thread of its own.
std::future<std::optional<ClipboardImage>> read_clipboard_image(
    std::chrono::milliseconds answer_time = kClipboardAnswerTime);

}  // namespace tirna::gui
