/*
 * Makes a square JPEG avatar from a picture file: decode, cut out the centre, convert to RGB,
 * scale, encode. The asynchronous entry runs the file read and that whole chain on the blocking
 * pool, then hands the result to the awaiting coroutine.
 */
#include "tirna/backend/media/avatar.hpp"

#include <exception>
#include <string>

#include "jpeg_encoder.hpp"
#include "tirna/backend/media/decode_image.hpp"
#include "tirna/backend/media/read_file.hpp"
#include "tirna/backend/media/scaling.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/async/offload.hpp"

namespace tirna::backend {

common::Result<common::Bytes> prepare_avatar(common::ByteView file_bytes) {
  auto image = read_image(file_bytes, kChosenFileLimits);
  if (!image) return common::fail(std::move(image.error()));
  const std::uint32_t side = std::min(image->width, image->height);
  // A 400x300 picture gives side 300, starting at x = 50, y = 0. The crop borrows `image`'s
  // pixels, so `image` must stay alive until the scaling is done.
  const PixelView square = crop(view_of(*image), (image->width - side) / 2, (image->height - side) / 2, side, side);
  // Only the square is converted: alpha dropped, grey spread.
  const Image rgb = square.channels == 3 ? Image{} : to_rgb(square);
  const Image avatar = scale_lanczos3(rgb.channels == 3 ? view_of(rgb) : square, {kAvatarSide, kAvatarSide});
  return encode_jpeg(view_of(avatar), kAvatarQuality, ChromaSampling::full);
}

platform::async::Task<common::Result<common::Bytes>> load_avatar_image(boost::asio::thread_pool& blocking_pool,
                                                                       std::filesystem::path file) {
  // The file lives in this frame until the job has ended.
  auto avatar = co_await platform::async::offload(blocking_pool, [&file]() -> common::Result<common::Bytes> {
    try {
      auto bytes = read_whole_file(file);
      // Only a failed read gets this message; errors of prepare_avatar pass through unchanged.
      if (!bytes) return common::fail(common::message_over("gui-backend-load-avatar-image-1", std::move(bytes.error())));
      return prepare_avatar(*bytes);
    } catch (const std::exception& e) {
      // Standard exceptions thrown in the job become an ordinary error result.
      return common::fail(common::message_over("gui-backend-load-avatar-image-2", common::Error(e.what())));
    }
  });
  co_return avatar;
}

}  // namespace tirna::backend
