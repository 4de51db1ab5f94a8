/*
 * Hands out the program icon's bytes as a read-only, non-owning span.
 */
#pragma once

#include <cstdint>
#include <span>

namespace tirna::gui {

std::span<const std::uint8_t> program_icon_png();

}  // namespace tirna::gui
