#pragma once
// The conversations of a history export: the raw form ("tirna.history.raw.v1", snake case) and
// the web client's form ("tirna.history.v1", camel case).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// Message id, sender, text.
using MessageTriple = std::tuple<std::int64_t, common::Uuid, std::string>;

struct RawConv {
  common::Uuid id;
  std::vector<MessageTriple> messages;
  std::map<std::int64_t, std::string> created_at;  // by message id; empty when absent
};

struct RawExport {
  std::vector<RawConv> conversations;
};

struct WebFileRef {
  std::optional<common::Uuid> blob_id;
  std::optional<std::string> key;  // standard base64 of the file key, passed on unchanged
  std::string name;                // empty when absent
  std::optional<std::string> mime;
  std::uint64_t size = 0;
  std::optional<std::string> thumb;
};

struct WebEntry {
  std::optional<std::int64_t> id;
  bool mine = false;
  std::optional<common::Uuid> sender_user_id;
  std::optional<std::string> created_at;
  std::optional<std::string> text;
  std::optional<WebFileRef> image;
  std::optional<WebFileRef> file;
  std::optional<std::int64_t> reply_to;
  bool deleted = false;
};

// An emoji and the users who reacted with it.
using EmojiPair = std::tuple<std::string, std::vector<common::Uuid>>;
// A message id and its reactions.
using ReactionPair = std::tuple<std::int64_t, std::vector<EmojiPair>>;

struct WebConv {
  common::Uuid id;
  std::vector<WebEntry> messages;
  std::vector<ReactionPair> reactions;
};

struct WebExport {
  std::vector<WebConv> conversations;
};

common::Result<RawExport> read_raw_history(common::json::Input body);
common::Result<WebExport> read_web_history(common::json::Input body);

}  // namespace tirna::core
