#pragma once
// Textures on the GPU, owned: created and freed on the window thread. A texture dropped while the
// frame that draws it is still being built is freed after that frame is rendered.

#include <cstdint>
#include <span>

#include "tirna/common/error.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::platform::ui {

// What a draw call names a texture by.
struct TextureId {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend bool operator==(TextureId, TextureId) = default;
};

enum class Filter : std::uint8_t { Linear, Nearest };

// The widest and tallest texture the GPU takes, asked once on the window thread; 0 outside a
// window's thread.
int max_texture_side();

class Texture {
 public:
  Texture() = default;
  // `rgba` holds width × height pixels of straight (unmultiplied) red, green, blue and alpha bytes.
  static common::Result<Texture> create(int width, int height, std::span<const std::uint8_t> rgba,
                                        Filter filter = Filter::Linear);
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  TextureId id() const { return {name_}; }
  Vec2 size() const { return {float(width_), float(height_)}; }
  int width() const { return width_; }
  int height() const { return height_; }
  explicit operator bool() const { return name_ != 0; }

 private:
  void release() noexcept;
  std::uint32_t name_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace tirna::platform::ui
