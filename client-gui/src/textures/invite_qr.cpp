/*
 * Shows an invite link with a copy button and its QR code. render_invite_link draws the text, then
 * calls refresh_invite_qr, which encodes the link, paints the modules into pixels and uploads them
 * when the cache does not already hold that link's texture. The link and texture in the cache are
 * replaced together, after each step has succeeded.
 */
#include "textures/invite_qr.hpp"

#include <qrencode.h>

#include <memory>

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

std::optional<QrModules> encode_qr(std::string_view text) {
  const std::string terminated(text);
  // Version 0: the encoder picks the smallest symbol that fits.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(terminated.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  // A null byte inside the text would end the C string early and encode only its start, so such
  // text is refused. The encoder returns null when it fails, for instance on text too long for a
  // symbol.
  if (!code || terminated.size() != std::char_traits<char>::length(terminated.c_str())) return std::nullopt;
  QrModules modules;
  modules.side = code->width;
  modules.dark.resize(std::size_t(code->width) * std::size_t(code->width));
  // libqrencode keeps the colour in the lowest bit, 1 for black; the other bits describe the
  // module's role and are masked off.
  for (std::size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
  return modules;
}

backend::DecodedImage qr_picture(const QrModules& modules) {
  // A symbol of 21 modules gives (21 + 2 * 4) * 6 = 174 pixels a side.
  const int side = (modules.side + 2 * kQrQuietModules) * kQrModulePixels;
  backend::DecodedImage image;
  image.width = std::size_t(side);
  image.height = std::size_t(side);
  // Starts white and opaque, so only dark modules need painting, and they leave the alpha at 255.
  image.rgba.assign(image.width * image.height * 4, 255);
  for (int y = 0; y < side; ++y) {
    // Pixels 0 to 23 give rows -4 to -1, the upper quiet zone; pixel 24 is the first of row 0.
    const int row = y / kQrModulePixels - kQrQuietModules;
    for (int x = 0; x < side; ++x) {
      const int column = x / kQrModulePixels - kQrQuietModules;
      const bool inside = row >= 0 && row < modules.side && column >= 0 && column < modules.side;
      if (!inside || !modules.at(row, column)) continue;
      std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + std::size_t(x)) * 4];
      p[0] = p[1] = p[2] = 0;
    }
  }
  return image;
}

void refresh_invite_qr(InviteQrCache& cache, std::string_view link) {
  if (cache.texture && cache.link == link) return;
  const auto modules = encode_qr(link);
  if (!modules) return;
  auto texture = upload_texture("invite-qr-" + std::string(link), qr_picture(*modules), ui::Filter::Nearest);
  // Returning before the cache is touched keeps the old link with its old texture, and lets the
  // next call try the upload again.
  if (!texture) return;
  cache.link = std::string(link);
  cache.texture = std::move(*texture);  // the old texture goes
}

void render_invite_link(std::string_view link, InviteQrCache& cache) {
  ui::horizontal([&] {
    ui::TextLook mono;
    mono.style = ui::TextStyle::Monospace;
    mono.face = ui::Face::Mono;
    ui::label(link, mono);
    if (ui::button(i18n::tr("gui-app-render-invite-link-1")).clicked) ui::set_clipboard_text(link);
  });
  ui::TextLook hint;
  hint.tone = ui::Tone::Weak;
  ui::label(i18n::tr("gui-app-render-invite-link-2"), hint);
  refresh_invite_qr(cache, link);
  if (cache.texture) {
    ui::image(cache.texture->texture.id(), cache.texture->texture.size());
  }
}

}  // namespace tirna::gui
