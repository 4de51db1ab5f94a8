// How people appear and how they may reach the user: display names, avatars with their cache,
// notification levels, do-not-disturb and blocks, through BackendHandle against the test node.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "backend_test_support.hpp"
#include "shared_node_test.hpp"
#include "window_user.hpp"
#include "tirna/backend/media/builtin_emoji.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing::people_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

// Each test creates its own users against the node and reads their events in order. Where a test
// must show that something was not asked, it takes request_count as a mark and counts the requests
// after it.
class PeopleTest : public SharedNodeTest {
 protected:

  std::unique_ptr<WindowUser> user(std::string_view name, BackendOptions options = {}) {
    // The counter outlives a single test, so a name is not registered twice on the node within one
    // process. Tests must therefore use `ann->name`, not the bare "ann".
    static std::atomic<int> counter{0};
    return std::make_unique<WindowUser>(*node_, folder_.path(), std::string(name) + std::to_string(++counter),
                                          std::move(options));
  }

  // How many requests reached `path` (without its query) since `from`.
  static std::size_t count_since(std::size_t from, std::string_view path) {
    std::size_t count = 0;
    // The whole target has to match: a request to a longer path below `path` is not counted.
    // Requests of all users count together.
    for (const auto& seen : requests_since(*node_, from)) count += seen.target == path ? 1 : 0;
    return count;
  }

  TempFolder folder_;
};


// One PNG chunk: its length, type and data, and the CRC of type and data.
void append_chunk(common::Bytes& png, std::string_view type, const common::Bytes& data) {
  auto append_u32 = [&](std::uint32_t value) {
    // PNG numbers are big-endian, so the highest byte goes first: 13 becomes 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  append_u32(static_cast<std::uint32_t>(data.size()));
  // The CRC covers type and data but not the length, so these bytes are gathered apart from the
  // output.
  common::Bytes covered(type.begin(), type.end());
  covered.insert(covered.end(), data.begin(), data.end());
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : covered) {
    crc ^= byte;
    // The bitwise CRC-32 that PNG uses. `0u - (crc & 1u)` is all ones when the low bit is set and
    // zero otherwise, so the polynomial is mixed in only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  png.insert(png.end(), covered.begin(), covered.end());
  append_u32(crc ^ 0xFFFFFFFFu);
}

// A well-formed PNG whose header announces `side` × `side` pixels and whose pixel data is empty.
common::Bytes png_announcing(std::uint32_t side) {
  common::Bytes header;
  // Width first, then height, both `side`.
  for (int round = 0; round < 2; ++round) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(side >> shift));
  }
  // With the eight bytes above, these five make the 13 bytes an IHDR chunk must have.
  for (std::uint8_t byte : {8, 6, 0, 0, 0}) header.push_back(byte);
  common::Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", {});
  append_chunk(png, "IEND", {});
  return png;
}

TEST_F(PeopleTest, ADisplayNameIsCheckedAndSentTidied) {
  auto ann = user("ann");
  // One character over the limit of 32. The name is refused before any request, which has to be
  // checked before the accepted name below reaches the same path.
  ann->send(C::SetDisplayName{std::string(33, 'a')});
  EXPECT_EQ(english(ann->window.next_as<E::Error>().text), "A display name is no longer than 32 characters");
  EXPECT_FALSE(node_->last_request("/v1/users/display_name"));

  // Outer spaces go and the inner run shrinks to one, and the node receives the tidied form, not
  // just the window.
  ann->send(C::SetDisplayName{"  Ann    Lee "});
  EXPECT_EQ(ann->window.next_as<E::MyDisplayName>().display_name, "Ann Lee");
  EXPECT_EQ(ann->window.next_as<E::DisplayNames>().names.at(ann->id), "Ann Lee");
  EXPECT_EQ(nlohmann::json::parse(node_->last_request("/v1/users/display_name")->body).at("display_name"), "Ann Lee");

  // An empty name clears it: the user's entry is missing from the map rather than present and
  // blank.
  ann->send(C::SetDisplayName{""});
  EXPECT_FALSE(ann->window.next_as<E::MyDisplayName>().display_name);
  EXPECT_FALSE(ann->window.next_as<E::DisplayNames>().names.contains(ann->id));
}

TEST_F(PeopleTest, TitlesAreResolvedWithEachNameAskedOnce) {
  auto bob = user("bob");
  auto cat = user("cat");
  bob->send(C::SetDisplayName{"Bobby"});
  bob->window.next_as<E::MyDisplayName>();

  const std::size_t before = request_count(*node_);
  // Titles holding nothing but commas and spaces contain no name, so the answer comes without a
  // request.
  cat->send(C::ResolveDisplayNames{{" , ", ""}});
  EXPECT_TRUE(cat->window.next_as<E::DisplayNamesResolved>().names.empty());
  EXPECT_EQ(count_since(before, "/v1/users/display_names"), 0u);

  const std::string both = bob->name + ", " + cat->name;
  // Titles are split at commas and trimmed, so cat's name occurs three times but is asked once.
  // Results are keyed by the title exactly as given, and a title that would resolve to itself,
  // like the bare `cat->name`, is left out.
  cat->send(C::ResolveDisplayNames{{both, cat->name, " " + cat->name + " "}});
  auto resolved = cat->window.next_as<E::DisplayNamesResolved>().names;
  EXPECT_EQ(resolved, (std::map<std::string, std::string>{{both, "Bobby, " + cat->name},
                                                          {" " + cat->name + " ", cat->name}}));
  const auto asked = node_->last_request("/v1/users/display_names");
  ASSERT_TRUE(asked);
  EXPECT_EQ(nlohmann::json::parse(asked->body).at("usernames"), nlohmann::json({bob->name, cat->name}));
}

TEST_F(PeopleTest, AvatarsAreCachedForFiveMinutesTheirAbsenceToo) {
  // Only eve's backend runs on this clock, so the test moves her cache's age without waiting.
  auto clock = std::make_shared<ManualClock>();
  auto dee = user("dee");
  auto eve = user("eve", {.clock = clock});
  const auto png = builtin_emoji_png("\U0001F44D");
  ASSERT_TRUE(png);
  const auto file = folder_.path() / "face.png";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // SetAvatar reads it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                              static_cast<std::streamsize>(png->size()));
  dee->send(C::SetAvatar{file});
  auto own = dee->window.next_as<E::UserAvatar>();
  ASSERT_TRUE(own.image);
  EXPECT_EQ(own.image->width, 256u);

  const std::string path = "/v1/avatars/users/" + dee->id.to_string();
  const std::size_t before = request_count(*node_);
  eve->send(C::FetchUserAvatar{dee->id});
  EXPECT_TRUE(eve->window.next_as<E::UserAvatar>().image);
  dee->send(C::RemoveAvatar{});
  // Waiting for this event makes sure the avatar is gone from the node before eve asks again.
  EXPECT_FALSE(dee->window.next_as<E::UserAvatar>().image);
  clock->advance(std::chrono::seconds(299));
  eve->send(C::FetchUserAvatar{dee->id});
  EXPECT_TRUE(eve->window.next_as<E::UserAvatar>().image) << "still the cached picture";
  EXPECT_EQ(count_since(before, path), 1u);

  // Now 301 seconds after the first fetch: the picture has expired and one new request finds none.
  // The fetch after it is answered from the cache.
  clock->advance(std::chrono::seconds(2));
  eve->send(C::FetchUserAvatar{dee->id});
  EXPECT_FALSE(eve->window.next_as<E::UserAvatar>().image);
  eve->send(C::FetchUserAvatar{dee->id});
  EXPECT_FALSE(eve->window.next_as<E::UserAvatar>().image);
  EXPECT_EQ(count_since(before, path), 2u) << "no avatar is cached as well";
  // The absence is exactly 300 seconds old here and is asked again, so an entry no longer counts
  // at its full five minutes.
  clock->advance(std::chrono::seconds(300));
  eve->send(C::FetchUserAvatar{dee->id});
  eve->window.next_as<E::UserAvatar>();
  EXPECT_EQ(count_since(before, path), 3u);
}

TEST_F(PeopleTest, OthersPicturesAreSizeCheckedBeforeDecoding) {
  auto fay = user("fay");
  const auto someone = common::Uuid::random_v4();
  // The file is 57 bytes long but announces 3.6 billion pixels, so the check must go by the
  // header, before memory for the pixels is taken.
  const std::string base64 = core::to_b64(png_announcing(60'000));
  // The reply is set for a random id, so no such account has to exist.
  node_->set_reply("/v1/avatars/users/" + someone.to_string(), {.body = R"({"image_b64":")" + base64 + R"("})"});
  fay->send(C::FetchUserAvatar{someone});
  auto refused = fay->window.next_as<E::Error>().text;
  EXPECT_EQ(refused.id(), "gui-backend-spawn-backend-41");
  ASSERT_NE(refused.cause(), nullptr);
  EXPECT_EQ(refused.cause()->id(), "gui-backend-decode-image-2");

  const auto server = common::Uuid::random_v4();
  node_->set_reply("/v1/avatars/servers/" + server.to_string(), {.body = R"({"image_b64":"AAEC"})"});
  fay->send(C::FetchServerAvatar{server});
  // A server's picture fails under its own id, 42 where a user's has 41.
  EXPECT_EQ(fay->window.next_as<E::Error>().text.id(), "gui-backend-spawn-backend-42");
}

TEST_F(PeopleTest, DoNotDisturbFallsBackToTheValueSentWhenItCannotBeReadBack) {
  auto gil = user("gil");
  gil->send(C::SetDoNotDisturb{"2030-01-01T08:00:00Z"});
  EXPECT_EQ(gil->window.next_as<E::DoNotDisturb>().until, "2030-01-01T08:00:00Z");

  // The change itself goes through and only reading it back fails, so the event has to carry the
  // value just sent.
  node_->add_fault("/v1/account/dnd", testnode::Fault::refuse(500, "{}").only("GET"));
  gil->send(C::SetDoNotDisturb{"2031-02-02T08:00:00Z"});
  EXPECT_EQ(gil->window.next_as<E::DoNotDisturb>().until, "2031-02-02T08:00:00Z");

  gil->send(C::SetDoNotDisturb{std::nullopt});
  EXPECT_FALSE(gil->window.next_as<E::DoNotDisturb>().until);
  const auto seen = node_->requests();
  // Searched from the newest request back and by method, since the reading back uses the same path
  // with GET. The `at` below also demands that "until" is sent as an explicit null, not left out.
  const auto put = std::find_if(seen.rbegin(), seen.rend(), [](const testnode::SeenRequest& request) {
    return request.method == "PUT" && request.target == "/v1/account/dnd";
  });
  ASSERT_NE(put, seen.rend());
  EXPECT_TRUE(nlohmann::json::parse(put->body).at("until").is_null());

  node_->add_fault("/v1/account/dnd", testnode::Fault::refuse(500, "{}").only("PUT"));
  gil->send(C::SetDoNotDisturb{"2030-01-01T08:00:00Z"});
  EXPECT_EQ(gil->window.next_as<E::Error>().text.id(), "gui-backend-spawn-backend-21");
  // The marker's answer coming directly next proves that the failed change sent no DoNotDisturb
  // event after its error.
  gil->send(marker_command());
  EXPECT_TRUE(is_marker_answer(gil->window.next()));
}

TEST_F(PeopleTest, BlocksRenewTheListBeforeTheHistoriesAreReset) {
  auto hal = user("hal");
  auto ivy = user("ivy");
  hal->send(C::LoadBlockedUsers{});
  EXPECT_TRUE(hal->window.next_as<E::BlockedUsers>().users.empty());

  std::string upper = ivy->name;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Spaces, leading @ signs, capitals and the node's own name are all taken off before the lookup,
  // so this still finds ivy.
  hal->send(C::BlockUser{"  @@" + upper + "@TestNode "});
  auto blocked = hal->window.next_as<E::BlockedUsers>().users;
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].user_id, ivy->id);
  hal->window.next_as<E::HistoriesReset>();

  const std::size_t before = request_count(*node_);
  // A name on another node is refused locally: the cause says so, and the count below shows that
  // no block request went out.
  hal->send(C::BlockUser{ivy->name + "@elsewhere.example"});
  auto foreign = hal->window.next_as<E::Error>().text;
  EXPECT_EQ(foreign.id(), "gui-backend-after-block-change-1");
  ASSERT_NE(foreign.cause(), nullptr);
  EXPECT_EQ(foreign.cause()->id(), "core-foreign-node");
  EXPECT_EQ(count_since(before, "/v1/blocks"), 0u);

  hal->send(C::UnblockUser{ivy->id});
  EXPECT_TRUE(hal->window.next_as<E::BlockedUsers>().users.empty());
  hal->window.next_as<E::HistoriesReset>();

  // A block the node refuses gives the error alone; the marker shows that neither a list nor a
  // reset follows.
  node_->add_fault("/v1/blocks", testnode::Fault::refuse(500, "{}").only("POST"));
  hal->send(C::BlockUser{ivy->name});
  EXPECT_EQ(hal->window.next_as<E::Error>().text.id(), "gui-backend-after-block-change-1");
  hal->send(marker_command());
  EXPECT_TRUE(is_marker_answer(hal->window.next()));
}

TEST_F(PeopleTest, NotificationLevelsAreReadBackAfterAChange) {
  auto jo = user("jo");
  jo->send(C::CreateServer{"Quiet", std::nullopt});
  // Creating a server sends the conversation list first, then the event with the channel's id.
  jo->window.next_as<E::Conversations>();
  const auto channel = jo->window.next_as<E::ServerCreated>().channel_id;
  jo->send(C::SetNotificationLevel{channel, "mentions"});
  EXPECT_EQ(jo->window.next_as<E::NotificationLevels>().levels.at(channel), "mentions");

  node_->add_fault("/v1/conversations/" + channel.to_string() + "/notifications", testnode::Fault::refuse(500, "{}"));
  jo->send(C::SetNotificationLevel{channel, "none"});
  EXPECT_EQ(jo->window.next_as<E::Error>().text.id(), "gui-backend-spawn-backend-20");
}

}  // namespace
}  // namespace tirna::backend::testing::people_tests
