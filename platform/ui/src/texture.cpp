/*
 * Creates and frees OpenGL textures made from RGBA pixels. A Texture owns its GL name, with 0
 * meaning it owns none, and a move hands the name over. Creation works only on the thread of the
 * current window context; a texture dropped while a frame is being built is queued on that context
 * instead of being deleted at once.
 */
#include "tirna/platform/ui/texture.hpp"

#include <GL/gl.h>

#include <thread>

#include "context.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::platform::ui {

int max_texture_side() {
  detail::Context* c = detail::current_context();
  if (!c || c->thread != std::this_thread::get_id()) return 0;
  // The driver is asked once, at the first call that gets past the check above; a call turned away
  // there does not fix 0 as the answer.
  static const int side = [] {
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    return int(value);
  }();
  return side;
}

common::Result<Texture> Texture::create(int width, int height, std::span<const std::uint8_t> rgba, Filter filter) {
  detail::Context* c = detail::current_context();
  // The pixels must fill the picture exactly, at four bytes each: 2 by 3 needs 24. Width is
  // converted first, so the product is taken in size_t.
  if (!c || c->thread != std::this_thread::get_id() || width <= 0 || height <= 0 ||
      rgba.size() != std::size_t(width) * height * 4) {
    return common::fail(common::message_error("gui-texture-create-1"));
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return common::fail(common::message_error("gui-texture-create-1"));
  GLint previous = 0;
  // The binding is global GL state that other drawing may rely on, so it is put back after the
  // upload.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  const GLint gl_filter = filter == Filter::Nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  Texture t;
  t.name_ = name;
  t.width_ = width;
  t.height_ = height;
  return t;
}

Texture::Texture(Texture&& other) noexcept : name_(other.name_), width_(other.width_), height_(other.height_) {
  other.name_ = 0;
}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    release();
    name_ = other.name_;
    width_ = other.width_;
    height_ = other.height_;
    other.name_ = 0;
  }
  return *this;
}

Texture::~Texture() { release(); }

void Texture::release() noexcept {
  if (name_ == 0) return;
  detail::Context* c = detail::current_context();
  // Without a window the GL context and every texture in it are gone already.
  if (c) {
    if (c->in_frame) {
      c->texture_deletes.push_back(name_);  // the frame's draw list may still name it
    } else {
      GLuint name = name_;
      glDeleteTextures(1, &name);
    }
  }
  name_ = 0;
}

}  // namespace tirna::platform::ui
