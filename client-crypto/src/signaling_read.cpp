// Reading call envelopes and payload kinds under the strict JSON reading rules.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include "tirna/common/json/reader.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::crypto {
namespace {

using common::json::Fault;
using common::json::Reader;

enum class Tag { Invite, Answer, Leave, Presence };

bool read_tag(Reader& r, Tag& tag) {
  std::string text;
  if (!r.de_string(text)) return false;
  static constexpr std::array<std::pair<std::string_view, Tag>, 4> tags{{
      {"invite", Tag::Invite}, {"answer", Tag::Answer}, {"leave", Tag::Leave}, {"presence", Tag::Presence}}};
  for (const auto& [name, value] : tags) {
    if (text == name) {
      tag = value;
      return true;
    }
  }
  return r.fail(Fault::invalid_value, "one of invite, answer, leave, presence");
}

// The field names of each variant, in their order.
std::vector<std::string_view> fields_of(Tag tag) {
  switch (tag) {
    case Tag::Invite:
    case Tag::Answer:
      return {"call_id", "from", "to", "sdp"};
    case Tag::Leave:
      return {"call_id", "from"};
    case Tag::Presence:
      return {"from"};
  }
  return {};
}

// Must hold every name fields_of can return: other members are skipped while reading, so a name
// absent here would later be reported as missing.
constexpr std::array<std::string_view, 4> kAllFields{"call_id", "from", "to", "sdp"};

// The field values of one signal, in the order of fields_of its tag.
struct FieldValues {
  std::vector<Uuid> uuids;
  std::string sdp;
};

// Indexes uuids unchecked, so both readers first fill one entry for each UUID field of the tag.
// Presence leaves the switch and returns below.
CallSignal build(Tag tag, FieldValues&& v) {
  switch (tag) {
    case Tag::Invite:
      return {CallSignal::Invite{v.uuids[0], v.uuids[1], v.uuids[2], std::move(v.sdp)}};
    case Tag::Answer:
      return {CallSignal::Answer{v.uuids[0], v.uuids[1], v.uuids[2], std::move(v.sdp)}};
    case Tag::Leave:
      return {CallSignal::Leave{v.uuids[0], v.uuids[1]}};
    case Tag::Presence:
      break;
  }
  return {CallSignal::Presence{v.uuids[0]}};
}

// Appends UUIDs in call order, so the caller has to go through the names as fields_of lists them.
bool take_field(Reader& r, std::string_view name, const nlohmann::json& value, FieldValues& out) {
  if (!value.is_string()) return r.fail(Fault::wrong_kind, name);
  if (name == "sdp") {
    out.sdp = value.get<std::string>();
    return true;
  }
  auto uuid = Uuid::parse(value.get_ref<const std::string&>());
  if (!uuid) return r.fail(Fault::not_a_uuid, name);
  out.uuids.push_back(*uuid);
  return true;
}

// Object form: "type" anywhere; the members named like fields are kept until the tag is known.
bool read_signal_object(Reader& r, CallSignal& signal) {
  if (!r.begin_object("struct CallSignal")) return false;
  std::optional<Tag> tag;
  std::vector<std::pair<std::string, nlohmann::json>> members;
  bool first = true;
  std::string_view key;
  while (r.json_map_has_next(first)) {
    if (!r.de_key(key)) return false;
    if (key == "type") {
      if (tag) return r.fail(Fault::duplicate_key, "type");
      if (!r.expect_colon() || !read_tag(r, tag.emplace())) return false;
      continue;
    }
    if (std::ranges::find(kAllFields, key) == kAllFields.end()) {
      if (!r.expect_colon() || !r.skip_value()) return false;
      continue;
    }
    // Kept as plain JSON and judged later, since the tag may still be to come. A presence signal
    // with a number as sdp is thus accepted, while an invite with the same member fails as
    // wrong_kind.
    auto& member = members.emplace_back(std::string(key), nlohmann::json{});
    if (!r.expect_colon() || !r.de_value(member.second)) return false;
  }
  // The loop also ends on a fault, so failed() has to be asked before the closing brace is read.
  if (r.failed() || !r.end_object()) return false;
  if (!tag) return r.fail(Fault::missing_key, "type");

  FieldValues values;
  // Going by the variant's order puts the UUIDs where build expects them, whatever their order in
  // the text. Repeats matter only for fields of this variant: two "to" members in a leave raise no
  // duplicate_key here.
  for (std::string_view name : fields_of(*tag)) {
    const auto count = std::ranges::count_if(members, [&](const auto& m) { return m.first == name; });
    if (count == 0) return r.fail(Fault::missing_key, name);
    if (count > 1) return r.fail(Fault::duplicate_key, name);
    const auto it = std::ranges::find_if(members, [&](const auto& m) { return m.first == name; });
    if (!take_field(r, name, it->second, values)) return false;
  }
  signal = build(*tag, std::move(values));
  return true;
}

// Array form: the tag, then exactly the variant's fields in order.
bool read_signal_array(Reader& r, CallSignal& signal) {
  if (!r.begin_array("struct CallSignal")) return false;
  bool first = true;
  // An earlier fault is kept; only a cleanly empty array is reported as length 0.
  if (!r.json_seq_has_next(first)) return !r.failed() && r.fail_invalid_length(0, "a tagged CallSignal");
  Tag tag{};
  if (!read_tag(r, tag)) return false;
  FieldValues values;
  // The tag counts as an element, so an array of "leave" and one UUID is reported with length 2.
  std::size_t count = 1;
  for (std::string_view name : fields_of(tag)) {
    if (!r.json_seq_has_next(first)) return !r.failed() && r.fail_invalid_length(count, "a tagged CallSignal");
    ++count;
    if (name == "sdp") {
      if (!r.de_string(values.sdp)) return false;
    } else if (!r.de_uuid(values.uuids.emplace_back())) {
      return false;
    }
  }
  if (!r.close_fixed_array()) return false;
  signal = build(tag, std::move(values));
  return true;
}

bool read_signal(Reader& r, CallSignal& signal) {
  switch (r.peek()) {
    case '{':
      return read_signal_object(r, signal);
    case '[':
      return read_signal_array(r, signal);
    default:
      return r.fail_wrong_kind("struct CallSignal");
  }
}

// The payload read as a record of "kind" and, when `signal` is given, "signal"; object or array form.
// The kind is viewed in the payload text, never copied, so a kind written with an escape sequence
// cannot be read.
bool read_record(std::string_view payload, std::string_view& kind, CallSignal* signal) {
  // kind may be set even when this returns false, so callers look at it only after success.
  Reader r(payload);
  const int opening = r.peek();
  if (opening == '[') {
    bool first = true;
    if (!r.begin_array({}) || !r.json_seq_has_next(first) || !r.de_borrowed_string(kind)) return false;
    if (signal && (!r.json_seq_has_next(first) || !read_signal(r, *signal))) return false;
    return r.close_fixed_array() && r.finish();
  }
  if (opening != '{' || !r.begin_object({})) return false;
  bool has_kind = false;
  bool has_signal = false;
  bool first = true;
  std::string_view key;
  while (r.json_map_has_next(first)) {
    if (!r.de_key(key)) return false;
    if (key == "kind") {
      if (has_kind) return r.fail(Fault::duplicate_key, "kind");
      has_kind = true;
      if (!r.expect_colon() || !r.de_borrowed_string(kind)) return false;
    } else if (signal && key == "signal") {
      if (has_signal) return r.fail(Fault::duplicate_key, "signal");
      has_signal = true;
      if (!r.expect_colon() || !read_signal(r, *signal)) return false;
    } else if (!r.expect_colon() || !r.skip_value()) {
      return false;
    }
  }
  // kind is required in every case, signal only when the caller asked for it; otherwise a member
  // named signal is skipped like an unknown one.
  return !r.failed() && r.end_object() && has_kind && (!signal || has_signal) && r.finish();
}

// The dot belongs to the prefix, so "tirna" alone and "tirnax" are outside the family.
bool starts_with_family(std::string_view kind) { return kind.size() >= 6 && kind.substr(0, 6) == "tirna."; }

constexpr std::array<std::string_view, 7> kChatKinds{
    "tirna.file.v1",  "tirna.file.v2",    "tirna.ring.v1",    "tirna.image.v1",
    "tirna.reply.v1", "tirna.forward.v1", "tirna.sticker.v1",
};

}  // namespace

std::optional<CallSignal> decode_call_envelope(std::string_view payload) {
  std::string_view kind;
  CallSignal signal;
  // The signal has to parse in full before the kind is compared, so a record of another kind and a
  // malformed one both end as nullopt. kind points into payload and is valid only as long as that
  // text.
  if (!read_record(payload, kind, &signal) || kind != kCallEnvelopeKind) return std::nullopt;
  return signal;
}

// Unreadable payloads and kinds outside the "tirna." family count as chat and give true. Within
// the family only the listed kinds do, so "tirna.file.v2" gives true and "tirna.file.v3" false; a
// new chat kind has to be added to kChatKinds.
bool is_chat_message(std::string_view payload) {
  std::string_view kind;
  if (!read_record(payload, kind, nullptr) || !starts_with_family(kind)) return true;
  return std::ranges::any_of(kChatKinds, [&](std::string_view chat) {
    return chat.size() == kind.size() && chat == kind;
  });
}

}  // namespace tirna::crypto
