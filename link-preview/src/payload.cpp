#include "tirna/link_preview/payload.hpp"

#include <nlohmann/json.hpp>

#include "tirna/common/json/record.hpp"

namespace tirna::link_preview {
namespace {

// The payload as it stands in JSON: the card's fields beside the kind and the message id.
struct FlatMarker {
  std::string kind;
  std::int64_t message_id = 0;
  std::string url;
  std::string title;
  std::string description;
  std::string site;
  std::optional<PreviewImage> image;
};

}  // namespace
}  // namespace tirna::link_preview

template <>
struct tirna::common::json::Record<tirna::link_preview::PreviewImage> {
  using T = tirna::link_preview::PreviewImage;
  static constexpr std::string_view name = "PreviewImage";
  static constexpr auto fields = std::tuple{field("mime", &T::mime), field("data", &T::data)};
};

template <>
struct tirna::common::json::Record<tirna::link_preview::FlatMarker> {
  using T = tirna::link_preview::FlatMarker;
  static constexpr std::string_view name = "PreviewMarker";
  static constexpr auto fields = std::tuple{
      field("kind", &T::kind),
      field("message_id", &T::message_id),
      field("url", &T::url),
      field("title", &T::title),
      field("description", &T::description, defaults_to_empty),
      field("site", &T::site, defaults_to_empty),
      field("image", &T::image),
  };
};

namespace tirna::link_preview {
namespace {

// The payload is an object; unlike nested records it has no array form.
std::optional<FlatMarker> read_flat_marker(std::string_view text) {
  common::json::Reader reader{common::json::Input(text)};
  FlatMarker flat;
  if (reader.peek() != '{' || !common::json::read_object_form(reader, flat) || !reader.finish()) return std::nullopt;
  return flat;
}

}  // namespace

PreviewMarker new_preview_payload(std::int64_t message_id, Preview preview) {
  return PreviewMarker{std::string(kPreviewKind), message_id, std::move(preview)};
}

std::string encode_preview_payload(const PreviewMarker& marker) {
  const Preview& p = marker.preview;
  nlohmann::ordered_json out;
  out["kind"] = marker.kind;
  out["message_id"] = marker.message_id;
  out["url"] = p.url;
  out["title"] = p.title;
  if (!p.description.empty()) out["description"] = p.description;
  if (!p.site.empty()) out["site"] = p.site;
  if (p.image) {
    out["image"]["mime"] = p.image->mime;
    out["image"]["data"] = p.image->data;
  }
  // Writing cannot fail: text that is not UTF-8 is written with U+FFFD in its place.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<PreviewMarker> decode_preview_payload(std::string_view text) {
  // Most messages are chat text: one scan keeps them from being parsed at all.
  if (text.find(kPreviewKind) == std::string_view::npos) return std::nullopt;
  std::optional<FlatMarker> flat = read_flat_marker(text);
  if (!flat || flat->kind != kPreviewKind || flat->title.empty()) return std::nullopt;
  return PreviewMarker{
      std::move(flat->kind),
      flat->message_id,
      Preview{std::move(flat->url), std::move(flat->title), std::move(flat->description), std::move(flat->site),
              std::move(flat->image)},
  };
}

}  // namespace tirna::link_preview
