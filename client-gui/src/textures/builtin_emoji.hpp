#pragma once
// The six emoji drawn from pictures built into the program: each becomes a texture the first
// time it is asked for and is handed out from the cache afterwards.

#include <map>
#include <string>
#include <string_view>

#include "textures/named_texture.hpp"

namespace tirna::gui {

// Emoji text → its texture "emoji-<text>"; kept by the window's state, alive as long as it is.
using EmojiTextures = std::map<std::string, NamedTexture, std::less<>>;

// The texture of a built-in emoji (exact bytes: "❤" without U+FE0F is not one), or null: the
// caller then draws the emoji as text. Other texts leave the cache untouched.
const NamedTexture* decode_builtin_emoji(EmojiTextures& cache, std::string_view emoji);

// Draws a built-in emoji as a 16 × 16 picture, any other as text.
void builtin_emoji_image(EmojiTextures& cache, std::string_view emoji);

}  // namespace tirna::gui
