#pragma once
// The file reference of a "tirna.file.v2" payload: building it, writing it as message text,
// recognising it in a decrypted message, and its JSON value for the raw history export. Also the
// file a message carries (directly or forwarded) and the old attachment kinds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

inline constexpr std::string_view kFileRefKind = "tirna.file.v2";
// A thumbnail longer than this is left out of a new reference.
inline constexpr std::size_t kMaxThumbBytes = 32'768;

struct FileRef {
  std::string kind;  // not compared with the payload kind by the history readers
  common::Uuid blob_id;
  std::string key;  // standard base64 of the 32-byte file key
  std::string name;
  std::string mime;
  std::uint64_t size = 0;  // plaintext bytes, before sealing
  std::optional<std::string> thumb;  // standard base64 of the thumbnail

  // The media type begins with "image/" (letter case matters).
  bool is_image() const noexcept;
  // The key when it is canonical base64 of exactly 32 bytes.
  std::optional<common::SecretBytes> key_bytes() const;
  // The thumbnail when there is one and it decodes.
  std::optional<common::Bytes> thumb_bytes() const;
};

// A reference of kind "tirna.file.v2". An empty media type becomes "application/octet-stream";
// a thumbnail is kept only when it holds 1 to 32,768 bytes.
FileRef new_file_ref(const common::Uuid& blob_id, common::ByteView key, std::string name, std::string mime,
                     std::uint64_t size, std::optional<common::ByteView> thumb);

// Compact JSON, keys in declaration order, "thumb" only when there is one. Cannot fail: text that
// is not UTF-8 is written with replacement characters.
std::string encode_file_ref(const FileRef& file);

// The reference a decrypted message text holds, or none: the kind must appear in the text as it
// stands, the whole text must read as a FileRef of exactly that kind, and its key must decode to
// 32 bytes.
std::optional<FileRef> parse_file_ref(std::string_view text);

// The file a message carries itself, or inside a Forwarded (one level only).
std::optional<FileRef> attached_file_ref(std::string_view text);

// The message is an object of the old kinds "tirna.file.v1" or "tirna.image.v1".
bool legacy_attachment_kind(std::string_view text);

// An object with kind, blob_id (hyphenated lower case), key, name, mime and size, and thumb only
// when there is one.
nlohmann::json file_ref_to_value(const FileRef& file);

}  // namespace tirna::core
