#pragma once
// Items side by side that go on to a further line where the room ends (the picker's emoji and
// stickers), given the width each item will take.

#include <cstddef>
#include <functional>
#include <vector>

namespace tirna::gui {

// The index of the first item of each line, for items of `widths` in lines `room` wide and
// `spacing` apart; an item wider than the room has a line of its own.
std::vector<std::size_t> wrap_lines(const std::vector<float>& widths, float room, float spacing);

// Draws `item(i)` for each width in lines `room` wide.
void wrapped_row(const std::vector<float>& widths, float room, float spacing,
                 const std::function<void(std::size_t)>& item);

}  // namespace tirna::gui
