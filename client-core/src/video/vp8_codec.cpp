/*
 * Wraps libvpx to encode I420 pictures as VP8 and to decode VP8 into RGBA. Both classes keep the
 * codec in a heap-allocated Context, whose destructor releases it. Results are delivered through a
 * callback during the call, which may run zero or more times, and libvpx errors come back as
 * common::Error with the name of the failed call.
 */
#include "vp8_codec.hpp"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <string>

namespace tirna::core::video::detail {
namespace {

// Pass a context to add the codec's own detail text; callers give nullptr when there is no
// initialised codec to ask.
common::Error vpx_failure(std::string_view call, vpx_codec_ctx_t* context, vpx_codec_err_t code) {
  std::string text(call);
  text += ": ";
  text += vpx_codec_err_to_string(code);
  if (context != nullptr) {
    if (const char* detail = vpx_codec_error_detail(context)) {
      text += " (";
      text += detail;
      text += ')';
    }
  }
  return common::Error(std::move(text));
}

}  // namespace

// Lives on the heap so the codec's address stays the same when the encoder is moved. The size is
// kept to check later pictures against.
struct Vp8Encoder::Context {
  vpx_codec_ctx_t codec{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ~Context() { vpx_codec_destroy(&codec); }
};

Vp8Encoder::Vp8Encoder(std::unique_ptr<Context> context) : context_(std::move(context)) {}
Vp8Encoder::Vp8Encoder(Vp8Encoder&&) noexcept = default;
Vp8Encoder::~Vp8Encoder() = default;

common::Result<Vp8Encoder> Vp8Encoder::create(const EncoderSettings& settings) {
  vpx_codec_enc_cfg_t config{};
  if (const auto code = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0); code != VPX_CODEC_OK) {
    return common::fail(vpx_failure("vpx_codec_enc_config_default", nullptr, code));
  }
  config.g_w = settings.width;
  config.g_h = settings.height;
  // One tick is one frame, so pts counts frames: at 30 fps a pts of 60 stands for two seconds.
  config.g_timebase = {1, static_cast<int>(settings.fps)};
  // libvpx takes kilobits per second, so 500000 becomes 500.
  config.rc_target_bitrate = settings.bitrate / 1000;
  config.rc_min_quantizer = 4;
  config.rc_max_quantizer = 56;
  config.rc_end_usage = VPX_CBR;
  // With periodic keys off, libvpx places no key frames at intervals, and later ones depend on
  // force_key in encode.
  config.kf_mode = settings.periodic_keys ? VPX_KF_AUTO : VPX_KF_DISABLED;
  // The longest gap between key frames is two seconds of pictures, 60 frames at 30 fps.
  config.kf_max_dist = 2 * settings.fps;
  config.g_threads = 2;
  // Makes the stream less dependent on earlier frames having arrived, which matters when packets
  // are lost.
  config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;

  auto context = std::make_unique<Context>();
  if (const auto code = vpx_codec_enc_init(&context->codec, vpx_codec_vp8_cx(), &config, 0); code != VPX_CODEC_OK) {
    // A failed init leaves nothing to destroy, and destroying it is harmless.
    return common::fail(vpx_failure("vpx_codec_enc_init", nullptr, code));
  }
  context->width = settings.width;
  context->height = settings.height;
  // A higher value trades picture quality for speed. From here on the codec is initialised, so
  // errors can carry its detail, and an early return destroys it through Context.
  if (const auto code = vpx_codec_control(&context->codec, VP8E_SET_CPUUSED, 10); code != VPX_CODEC_OK) {
    return common::fail(vpx_failure("VP8E_SET_CPUUSED", &context->codec, code));
  }
  if (const auto code = vpx_codec_control(&context->codec, VP8E_SET_CQ_LEVEL, 10); code != VPX_CODEC_OK) {
    return common::fail(vpx_failure("VP8E_SET_CQ_LEVEL", &context->codec, code));
  }
  return Vp8Encoder(std::move(context));
}

// Encodes one picture and passes the resulting packets to out before returning. The pts should
// rise from call to call, as libvpx requires.
common::Result<void> Vp8Encoder::encode(const I420Frame& frame, std::int64_t pts, bool force_key,
                                        const std::function<void(CompressedFrame)>& out) {
  // The codec was configured for one size, so a change of size needs a new encoder.
  if (frame.width != context_->width || frame.height != context_->height) {
    return common::fail("the picture's size differs from the encoder's");
  }
  vpx_image_t image{};
  // Wrapping copies no pixels, and the const_cast is there because the function takes a plain
  // pointer. The frame has to stay alive until the encode call is over.
  if (!vpx_img_wrap(&image, VPX_IMG_FMT_I420, frame.width, frame.height, 1,
                    const_cast<std::uint8_t*>(frame.y.data()))) {
    return common::fail("vpx_img_wrap failed");
  }
  // The wrap assumes one contiguous buffer, but I420Frame keeps its planes apart, so the chroma
  // pointers and strides are set by hand.
  image.planes[VPX_PLANE_U] = const_cast<std::uint8_t*>(frame.u.data());
  image.planes[VPX_PLANE_V] = const_cast<std::uint8_t*>(frame.v.data());
  image.stride[VPX_PLANE_Y] = static_cast<int>(frame.width);
  image.stride[VPX_PLANE_U] = static_cast<int>(frame.width / 2);
  image.stride[VPX_PLANE_V] = static_cast<int>(frame.width / 2);
  const vpx_enc_frame_flags_t flags = force_key ? VPX_EFLAG_FORCE_KF : 0;
  if (const auto code = vpx_codec_encode(&context_->codec, &image, pts, 1, flags, VPX_DL_REALTIME);
      code != VPX_CODEC_OK) {
    return common::fail(vpx_failure("vpx_codec_encode", &context_->codec, code));
  }
  vpx_codec_iter_t iter = nullptr;
  // The iterator starts at null and the loop runs until no packet is left; one picture may yield
  // none, for instance when the rate control drops it.
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&context_->codec, &iter)) {
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const auto* data = static_cast<const std::uint8_t*>(packet->data.frame.buf);
    // The packet's memory belongs to the codec and is reused by later calls, so the bytes are
    // copied for the callback.
    out({common::Bytes(data, data + packet->data.frame.sz), (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
  }
  return {};
}

struct Vp8Decoder::Context {
  vpx_codec_ctx_t codec{};
  ~Context() { vpx_codec_destroy(&codec); }
};

Vp8Decoder::Vp8Decoder(std::unique_ptr<Context> context) : context_(std::move(context)) {}
Vp8Decoder::Vp8Decoder(Vp8Decoder&&) noexcept = default;
Vp8Decoder::~Vp8Decoder() = default;

common::Result<Vp8Decoder> Vp8Decoder::create() {
  auto context = std::make_unique<Context>();
  if (const auto code = vpx_codec_dec_init(&context->codec, vpx_codec_vp8_dx(), nullptr, 0); code != VPX_CODEC_OK) {
    return common::fail(vpx_failure("vpx_codec_dec_init", nullptr, code));
  }
  return Vp8Decoder(std::move(context));
}

// Feeds one compressed frame to the decoder and converts the pictures it returns. Frames must
// arrive in stream order, because VP8 builds most pictures on earlier ones.
common::Result<void> Vp8Decoder::decode(
    common::ByteView frame, const std::function<void(common::Bytes rgba, std::uint32_t w, std::uint32_t h)>& out) {
  const auto code = vpx_codec_decode(&context_->codec, frame.data(), static_cast<unsigned>(frame.size()), nullptr, 0);
  if (code != VPX_CODEC_OK) return common::fail(vpx_failure("vpx_codec_decode", &context_->codec, code));
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_image_t* image = vpx_codec_get_frame(&context_->codec, &iter)) {
    // Pictures in another pixel layout are skipped without an error.
    if (image->fmt != VPX_IMG_FMT_I420) continue;
    // The strides come from the decoder, whose rows may be padded beyond the displayed width d_w.
    // The conversion makes a new buffer, so the callback owns its bytes after the decoder reuses
    // the image.
    out(i420_to_rgba(image->d_w, image->d_h,
                     {image->planes[VPX_PLANE_Y], static_cast<std::uint32_t>(image->stride[VPX_PLANE_Y])},
                     {image->planes[VPX_PLANE_U], static_cast<std::uint32_t>(image->stride[VPX_PLANE_U])},
                     {image->planes[VPX_PLANE_V], static_cast<std::uint32_t>(image->stride[VPX_PLANE_V])}),
        image->d_w, image->d_h);
  }
  return {};
}

}  // namespace tirna::core::video::detail
