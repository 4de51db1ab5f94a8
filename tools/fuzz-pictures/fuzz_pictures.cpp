// One fuzz input through every reader of pictures from outside: the backend's decoders (as a
// received picture, a thumbnail, an avatar or photo the user chose, a file's thumbnail), the
// window's PNG reader, the media type of a file name, and a node's base64 picture reply. Any
// crash, sanitizer report or broken property below is a finding.
//
// Properties: a decoded picture keeps the limits it was read under and has exactly its size's
// pixels; both decoders agree on the size; a thumbnail fits its byte bound; an avatar is a JPEG of
// the avatar's side.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "scratch.hpp"
#include "tirna/backend/media/avatar.hpp"
#include "tirna/backend/media/decode_image.hpp"
#include "tirna/backend/media/mime.hpp"
#include "tirna/backend/media/photo.hpp"
#include "tirna/backend/media/picture_file.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/wire/calls.hpp"
#include "tirna/platform/ui/image.hpp"

namespace {

using namespace tirna::backend;
using tirna::common::ByteView;

void require(bool property) {
  if (!property) std::abort();
}

// The readers that take a path read the input from this file, removed when the process ends.
struct InputFile {
  std::filesystem::path path = tirna::fuzz::scratch_path("tirna-fuzz-pictures");
  ~InputFile() { std::filesystem::remove(path); }
  const std::filesystem::path& write(ByteView bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

const std::filesystem::path& input_file(ByteView bytes) {
  static const InputFile file;
  return file.write(bytes);
}

bool within(std::size_t width, std::size_t height, const PictureLimits& limits) {
  return width > 0 && height > 0 && width <= limits.max_side && height <= limits.max_side &&
         static_cast<std::uint64_t>(width) * height <= limits.max_pixels;
}

void check_decoders(ByteView bytes) {
  const auto own = read_image(bytes, kReceivedPictureLimits);
  const auto rgba = decode_image(bytes, kReceivedPictureLimits);
  if (own) {
    require(within(own->width, own->height, kReceivedPictureLimits));
    require(own->channels >= 1 && own->channels <= 4);
    require(own->pixels.size() == std::size_t(own->width) * own->height * own->channels);
  }
  if (rgba) {
    require(within(rgba->width, rgba->height, kReceivedPictureLimits));
    require(rgba->rgba.size() == rgba->width * rgba->height * 4);
  }
  if (own && rgba) require(own->width == rgba->width && own->height == rgba->height);
  if (const auto small = read_image(bytes, kReceivedThumbnailLimits)) {
    require(within(small->width, small->height, kReceivedThumbnailLimits));
  }
}

// The chosen-file paths allow far larger pictures than received ones; they run only on inputs
// that decode as a received picture, so that a campaign stays within its memory limit.
void check_chosen_file(ByteView bytes) {
  if (!read_image(bytes, kReceivedPictureLimits)) return;
  const auto& path = input_file(bytes);
  if (const auto thumbnail = file_thumbnail(path, "image/jpeg")) require(thumbnail->size() <= kLargestThumbnail);
  if (const auto photo = prepare_photo_file(path); photo && photo->thumbnail) {
    require(photo->thumbnail->size() <= kLargestThumbnail);
  }
  if (const auto avatar = prepare_avatar(bytes)) {
    const auto again = read_image(*avatar, kReceivedPictureLimits);
    require(again && again->width == kAvatarSide && again->height == kAvatarSide);
  }
}

void check_node_reply(ByteView bytes) {
  const auto reply = tirna::core::read_image_b64(bytes);
  if (!reply) return;
  if (const auto picture = tirna::core::from_b64(reply->image_b64)) check_decoders(*picture);
}

void check_file_name(ByteView bytes) {
  const std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (name.find('\0') != std::string_view::npos) return;
  require(!mime_for_extension(std::filesystem::path(name)).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView bytes(data, size);
  if (size > 0 && data[0] == '{') {
    check_node_reply(bytes);
    return 0;
  }
  check_decoders(bytes);
  check_chosen_file(bytes);
  (void)tirna::platform::ui::read_png(input_file(bytes));
  if (size <= 256) check_file_name(bytes);
  return 0;
}
