/*
 * Turns the bytes of a reply into UTF-8 through ICU. The choice of encoding runs in a fixed order:
 * a byte-order mark wins over the header's charset, and the header wins over the UTF-8 fallback.
 */
#include "body_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "tirna/common/ascii_case.hpp"

namespace tirna::core::net_detail {

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // For " ab " the first kept index is 1 and the last is 2, so the length is 2.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of the "charset" parameter, unquoted; empty when there is none.
std::string charset_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  // Starts at the first semicolon, which skips the media type. In `text/html; Charset="utf-8"` the
  // single parameter is trimmed, its name lowered and its quotes removed, giving utf-8.
  while (at != std::string_view::npos) {
    const std::size_t next = content_type.find(';', at + 1);
    // With no further semicolon, npos as the count takes the rest of the text.
    std::string_view parameter = trim(content_type.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    const auto equals = parameter.find('=');
    if (equals != std::string_view::npos) {
      std::string name(trim(parameter.substr(0, equals)));
      for (char& c : name) c = common::ascii_lower(c);
      std::string_view value = trim(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (name == "charset") return std::string(value);
    }
    at = next;
  }
  return {};
}

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Decodes with the named ICU converter; none when ICU knows no such encoding.
std::optional<std::string> decode_with(const std::string& charset, common::ByteView bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset.c_str(), &status));
  // ICU reports an unknown name through `status`; body_text then falls back to UTF-8.
  if (U_FAILURE(status) || !converter) return std::nullopt;
  icu::UnicodeString text(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                          converter.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool starts_with(common::ByteView bytes, std::initializer_list<std::uint8_t> prefix) {
  // The size test must come first, or a body shorter than the mark would be read past its end.
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::string utf8_lossy(common::ByteView body) {
  std::string out;
  icu::UnicodeString::fromUTF8(common::as_text(body)).toUTF8String(out);
  return out;
}

std::string body_text(common::ByteView body, std::optional<std::string_view> content_type) {
  if (starts_with(body, {0xEF, 0xBB, 0xBF})) return utf8_lossy(body.subspan(3));
  // The byte order is named outright because the mark that would show it is cut off. If conversion
  // fails the text is empty; the header's charset is not tried.
  if (starts_with(body, {0xFF, 0xFE})) return decode_with("UTF-16LE", body.subspan(2)).value_or(std::string());
  if (starts_with(body, {0xFE, 0xFF})) return decode_with("UTF-16BE", body.subspan(2)).value_or(std::string());
  const std::string charset = content_type ? charset_of(*content_type) : std::string();
  if (!charset.empty()) {
    if (auto decoded = decode_with(charset, body)) return *std::move(decoded);
  }
  return utf8_lossy(body);
}

}  // namespace tirna::core::net_detail
