#pragma once
// The link-preview card and the message payload of kind "tirna.preview.v1" that carries it
// into a conversation. Recipients draw the card from the payload alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tirna::link_preview {

inline constexpr std::string_view kPreviewKind = "tirna.preview.v1";

struct PreviewImage {
  std::string mime;  // "image/jpeg", "image/png", "image/gif" or "image/webp"
  std::string data;  // the picture's bytes in standard base64 with padding

  bool operator==(const PreviewImage&) const = default;
};

struct Preview {
  std::string url;  // the link as found in the message, not the address reached
  std::string title;
  std::string description;
  std::string site;
  std::optional<PreviewImage> image;

  bool operator==(const Preview&) const = default;
};

struct PreviewMarker {
  std::string kind;
  std::int64_t message_id = 0;  // the message of the same conversation the card belongs to
  Preview preview;

  bool operator==(const PreviewMarker&) const = default;
};

PreviewMarker new_preview_payload(std::int64_t message_id, Preview preview);

// One compact JSON object: kind, message_id, url, title, then description and site when not
// empty, then image when there is one.
std::string encode_preview_payload(const PreviewMarker& marker);

// The payload a message text holds, or none when it holds no readable link preview.
std::optional<PreviewMarker> decode_preview_payload(std::string_view text);

}  // namespace tirna::link_preview
