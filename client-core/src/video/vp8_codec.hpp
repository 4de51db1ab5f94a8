#pragma once
// libvpx's VP8 encoder and decoder behind the settings call video uses.

#include <cstdint>
#include <functional>
#include <memory>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/video/color_convert.hpp"
#include "tirna/core/video/video_source.hpp"

namespace tirna::core::video::detail {

struct EncoderSettings {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t max_width;
  std::uint32_t fps;
  std::uint32_t bitrate;  // bit/s
  bool periodic_keys;     // off: key frames only when forced
  friend bool operator==(const EncoderSettings&, const EncoderSettings&) = default;
};

struct CompressedFrame {
  common::Bytes bytes;
  bool key;
};

class Vp8Encoder {
 public:
  // Real-time CBR, quantizer 4 to 56, key frames at most 2·fps apart, two threads, error resilient.
  static common::Result<Vp8Encoder> create(const EncoderSettings& settings);
  Vp8Encoder(Vp8Encoder&&) noexcept;
  ~Vp8Encoder();

  // The frame must have the encoder's size. `pts` counts the frames this encoder has encoded.
  common::Result<void> encode(const I420Frame& frame, std::int64_t pts, bool force_key,
                              const std::function<void(CompressedFrame)>& out);

 private:
  struct Context;
  explicit Vp8Encoder(std::unique_ptr<Context> context);
  std::unique_ptr<Context> context_;
};

class Vp8Decoder {
 public:
  static common::Result<Vp8Decoder> create();
  Vp8Decoder(Vp8Decoder&&) noexcept;
  ~Vp8Decoder();

  // Each 8-bit I420 picture the frame gives, as RGBA with its size; other picture formats are skipped.
  common::Result<void> decode(common::ByteView frame,
                              const std::function<void(common::Bytes rgba, std::uint32_t w, std::uint32_t h)>& out);

 private:
  struct Context;
  explicit Vp8Decoder(std::unique_ptr<Context> context);
  std::unique_ptr<Context> context_;
};

}  // namespace tirna::core::video::detail
