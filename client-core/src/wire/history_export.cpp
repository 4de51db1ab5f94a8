/*
 * Reads two layouts of exported history into separate families of structs. Both start from an
 * object with a conversations list, and the shared reader works from the export type given to it,
 * using the field tables for the records nested below. The caller has to pick the layout by
 * choosing read_raw_history or read_web_history, since nothing here detects it or falls back from
 * one to the other.
 */
#include "tirna/core/wire/history_export.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<RawConv> {
  static constexpr std::string_view name = "RawConv";
  // created_at has an empty default here, while messages has none, unlike messages in WebConv.
  static constexpr auto fields = std::tuple{
      field("id", &RawConv::id),
      field("messages", &RawConv::messages),
      field("created_at", &RawConv::created_at, defaults_to_empty),
  };
};

template <>
struct Record<RawExport> {
  static constexpr std::string_view name = "RawExport";
  static constexpr auto fields = std::tuple{field("conversations", &RawExport::conversations, defaults_to_empty)};
};

// These keys follow the web layout: "blobId" here is "blob_id" in the FileRef table, and there is
// no kind. The two tables cannot stand in for each other.
template <>
struct Record<WebFileRef> {
  static constexpr std::string_view name = "WebFileRef";
  // The zero is spelled as std::uint64_t so that the default has that exact type and not int.
  static constexpr auto fields = std::tuple{
      field("blobId", &WebFileRef::blob_id),
      field("key", &WebFileRef::key),
      field("name", &WebFileRef::name, defaults_to_empty),
      field("mime", &WebFileRef::mime),
      field("size", &WebFileRef::size, defaults_to(std::uint64_t{0})),
      field("thumb", &WebFileRef::thumb),
  };
};

template <>
struct Record<WebEntry> {
  static constexpr std::string_view name = "WebEntry";
  // The quoted camel-case keys are the stored format; members can be renamed freely, but changing
  // a key stops older exports from matching.
  static constexpr auto fields = std::tuple{
      field("id", &WebEntry::id),
      field("mine", &WebEntry::mine, defaults_to(false)),
      field("senderUserId", &WebEntry::sender_user_id),
      field("createdAt", &WebEntry::created_at),
      field("text", &WebEntry::text),
      field("image", &WebEntry::image),
      field("file", &WebEntry::file),
      field("replyTo", &WebEntry::reply_to),
      field("deleted", &WebEntry::deleted, defaults_to(false)),
  };
};

template <>
struct Record<WebConv> {
  static constexpr std::string_view name = "WebConv";
  static constexpr auto fields = std::tuple{
      field("id", &WebConv::id),
      field("messages", &WebConv::messages, defaults_to_empty),
      field("reactions", &WebConv::reactions, defaults_to_empty),
  };
};

template <>
struct Record<WebExport> {
  static constexpr std::string_view name = "WebExport";
  static constexpr auto fields = std::tuple{field("conversations", &WebExport::conversations, defaults_to_empty)};
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<RawExport> read_raw_history(Input body) { return read<RawExport>(body); }
common::Result<WebExport> read_web_history(Input body) { return read<WebExport>(body); }

}  // namespace tirna::core
