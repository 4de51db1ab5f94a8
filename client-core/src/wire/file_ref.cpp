/*
 * Builds, writes and recognises the JSON text that describes an attached file, including its
 * base64 key and optional thumbnail. A new reference goes through encode_file_ref to become
 * message text, and parse_file_ref takes it back only if the kind matches and the key decodes to
 * 32 bytes. attached_file_ref also looks inside a forwarded message, while two older kinds are
 * merely detected, not parsed into a reference.
 */
#include "tirna/core/wire/file_ref.hpp"

#include "file_ref_record.hpp"
#include "payload_record.hpp"
#include "tirna/common/json/value.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/wire/forwarded.hpp"

namespace tirna::core {

namespace {

constexpr std::string_view kDefaultMime = "application/octet-stream";
constexpr std::string_view kLegacyFileKind = "tirna.file.v1";
constexpr std::string_view kLegacyImageKind = "tirna.image.v1";

}  // namespace

// The test is a case-sensitive prefix: "image/png" counts, "Image/png" does not.
bool FileRef::is_image() const noexcept { return mime.starts_with("image/"); }

// Bad base64 and a wrong length both give nullopt, so callers cannot tell them apart.
std::optional<common::SecretBytes> FileRef::key_bytes() const {
  auto decoded = from_b64(key);
  if (!decoded) return std::nullopt;
  std::optional<common::SecretBytes> bytes;
  if (decoded->size() == 32) bytes.emplace(decoded->begin(), decoded->end());
  // Wipes the plain decoded copy on a wrong length too; it has to follow the copy into bytes, or
  // the key would be zeros.
  common::secure_zero(decoded->data(), decoded->size());
  return bytes;
}

std::optional<common::Bytes> FileRef::thumb_bytes() const {
  if (!thumb) return std::nullopt;
  auto decoded = from_b64(*thumb);
  if (!decoded) return std::nullopt;
  return *std::move(decoded);
}

// The key length is not checked here, but parse_file_ref accepts the encoded result only for a
// 32-byte key.
FileRef new_file_ref(const common::Uuid& blob_id, common::ByteView key, std::string name, std::string mime,
                     std::uint64_t size, std::optional<common::ByteView> thumb) {
  FileRef file{.kind = std::string(kFileRefKind),
               .blob_id = blob_id,
               .key = to_b64(key),
               .name = std::move(name),
               .mime = mime.empty() ? std::string(kDefaultMime) : std::move(mime),
               .size = size,
               .thumb = std::nullopt};
  // An empty or oversized thumbnail is dropped without an error. The limit applies to the raw
  // bytes, before base64 turns every 3 bytes into 4 characters.
  if (thumb && !thumb->empty() && thumb->size() <= kMaxThumbBytes) file.thumb = to_b64(*thumb);
  return file;
}

std::string encode_file_ref(const FileRef& file) {
  nlohmann::ordered_json record = {{"kind", file.kind}, {"blob_id", file.blob_id.to_string()},
                                   {"key", file.key},   {"name", file.name},
                                   {"mime", file.mime}, {"size", file.size}};
  // Without a thumbnail the key is left out, not written as null.
  if (file.thumb) record["thumb"] = *file.thumb;
  return payload_record::compact(record);
}

std::optional<FileRef> parse_file_ref(std::string_view text) {
  auto file = payload_record::recognise<FileRef>(text, kFileRefKind);
  if (!file || !file->key_bytes()) return std::nullopt;
  return file;
}

// Unwraps one level only: a file inside a forward is found, but a forward inside a forward gives
// nullopt.
std::optional<FileRef> attached_file_ref(std::string_view text) {
  if (auto file = parse_file_ref(text)) return file;
  if (auto forwarded = parse_forwarded(text)) return parse_file_ref(forwarded->inner);
  return std::nullopt;
}

// The substring test spares ordinary chat text a JSON parse. Text that merely mentions an old kind
// passes it, but then fails the object test or the exact comparison of "kind".
bool legacy_attachment_kind(std::string_view text) {
  if (text.find(kLegacyFileKind) == std::string_view::npos && text.find(kLegacyImageKind) == std::string_view::npos) {
    return false;
  }
  const auto value = common::json::json_value_from_str(text);
  if (!value || !value->is_object()) return false;
  const auto kind = value->find("kind");
  if (kind == value->end() || !kind->is_string()) return false;
  const auto& name = kind->get_ref<const std::string&>();
  return name == kLegacyFileKind || name == kLegacyImageKind;
}

// nlohmann::json sorts its keys, so dumping this value gives a different order from
// encode_file_ref.
nlohmann::json file_ref_to_value(const FileRef& file) {
  nlohmann::json value = {
      {"kind", file.kind}, {"blob_id", file.blob_id.to_string()}, {"key", file.key},
      {"name", file.name}, {"mime", file.mime},                   {"size", file.size},
  };
  if (file.thumb) value["thumb"] = *file.thumb;
  return value;
}

}  // namespace tirna::core
