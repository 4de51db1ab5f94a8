/*
 * Compresses RGB pixels into a JPEG in memory with TurboJPEG, copies the result into the program's
 * own byte container and reports the library's failures as catalogue errors.
 */
#include "jpeg_encoder.hpp"

#include <memory>

#include "tirna/common/message_error.hpp"
#include "turbojpeg_handle.hpp"

namespace tirna::backend {
namespace {

struct BufferFree {
  void operator()(unsigned char* buffer) const noexcept { tjFree(buffer); }
};

common::Error encoder_error(const char* text) {
  return common::message_over("gui-backend-encode-jpeg-1", common::Error(text));
}

}  // namespace

common::Result<common::Bytes> encode_jpeg(const PixelView& rgb, int quality, ChromaSampling chroma) {
  const TurboJpeg handle(tjInitCompress());
  if (!handle) return common::fail(encoder_error(tjGetErrorStr2(nullptr)));
  // A null buffer lets the compressor allocate one of the size it needs.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int sampling = chroma == ChromaSampling::half ? TJSAMP_420 : TJSAMP_444;
  const int failed = tjCompress2(handle.get(), rgb.data, static_cast<int>(rgb.width), static_cast<int>(rgb.stride),
                                 static_cast<int>(rgb.height), TJPF_RGB, &out, &size, sampling, quality, 0);
  // Takes ownership before the failure check, so the buffer goes back through tjFree on the error
  // path and also if the copy below throws.
  const std::unique_ptr<unsigned char, BufferFree> owned(out);
  if (failed != 0) return common::fail(encoder_error(tjGetErrorStr2(handle.get())));
  return common::Bytes(out, out + size);
}

}  // namespace tirna::backend
