#pragma once
// What a reply holds: the media type its header names, and the picture type its bytes show.

#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/link_preview/fetch.hpp"

namespace tirna::link_preview {

// Whether a header value holds only tabs and printable ASCII; other values count as absent.
bool is_printable_header(std::string_view value) noexcept;

// The media type of a Content-Type value (parameters cut, trimmed, lower case); empty when the
// header is missing or not printable.
std::string media_type_of(std::optional<std::string_view> content_type);

bool accepts(Resource kind, std::string_view media_type) noexcept;

// The picture type shown by the leading bytes, whatever the reply claimed; none if unknown.
std::optional<std::string_view> sniff_picture(common::ByteView bytes) noexcept;

}  // namespace tirna::link_preview
