#pragma once
// The QR code of an invite link, shown under the link with its copy button.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textures/named_texture.hpp"

namespace tirna::gui {

inline constexpr int kQrModulePixels = 6;
inline constexpr int kQrQuietModules = 4;

// The symbol's modules, row by row, true for dark.
struct QrModules {
  int side = 0;
  std::vector<bool> dark;
  bool at(int row, int column) const { return dark[std::size_t(row) * std::size_t(side) + std::size_t(column)]; }
};

// The smallest symbol at error-correction level M that holds `text`; none when none does.
std::optional<QrModules> encode_qr(std::string_view text);

// Black and white RGBA pixels: every module 6 × 6, inside a quiet zone of 4 white modules.
backend::DecodedImage qr_picture(const QrModules& modules);

// One per place that shows an invite: the link its texture was made for.
struct InviteQrCache {
  std::string link;
  std::optional<NamedTexture> texture;
};

// Makes the cached texture "invite-qr-<link>" anew only when the link differs from the cached
// one; a link too long for any symbol leaves the cache as it was.
void refresh_invite_qr(InviteQrCache& cache, std::string_view link);

// The link with "Copy link", the hint, and the QR code at one pixel per point.
void render_invite_link(std::string_view link, InviteQrCache& cache);

}  // namespace tirna::gui
