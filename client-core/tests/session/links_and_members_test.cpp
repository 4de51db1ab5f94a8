// The session's small rules (links, typed user references, key-change payloads, downloaded
// files, name lists) and the display-name cache fed by member lists.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "session_test_support.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/key_change.hpp"
#include "tirna/core/session/links.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/core/session/name_lists.hpp"

namespace tirna::core::session_tests {
namespace {

using nlohmann::json;
using testing::message;
using testing::kSessionConversation;
using testing::kBob;
using testing::kCarol;


// Fixture for rules that need a session but mostly no conversation with the node. The member
// initialiser builds `ann_` anew for each test, after the `SessionTest` base is constructed and
// before `SetUp` runs, so whatever `make_session` uses must be ready by the end of the base's
// constructor.
class SessionRules : public testing::SessionTest {
 protected:
  std::shared_ptr<Session> ann_ = make_session("ann");
};

// A link is built on the node's root, however the user typed the address at login.
TEST_F(SessionRules, LinksNameTheNodesRootAddress) {
  const common::LinkKind invite = common::LinkKind::Invite{"abc"};
  EXPECT_EQ(node_link(*ann_, invite), node_.address() + "/invite/abc");
  // The last form covers everything at once: outer spaces, the `/v1` API path and a trailing slash
  // must all go. If `/v1` stayed, the link would read `/v1/invite/abc`.
  for (const std::string& typed : {node_.address() + "/", node_.address() + "/v1", "  " + node_.address() + "/v1/  "}) {
    auto session = make_session("other", {.node_address = typed});
    EXPECT_EQ(node_link(*session, invite), node_.address() + "/invite/abc") << typed;
  }
}

// Spaces around the text, leading `@` signs and letter case do not matter, and a suffix naming
// this node is dropped. The result is the bare name the node knows.
TEST_F(SessionRules, ATypedUserReferenceBecomesALocalLoginName) {
  // Only the last `@` separates the node: `b@x@testnode` loses `@testnode` and keeps `b@x`,
  // although that name contains an `@` itself.
  const std::vector<std::pair<std::string, std::string>> local = {
      {"bob", "bob"}, {"  @@Bob ", "bob"}, {"Bob@TestNode", "bob"}, {"@bob@testnode", "bob"}, {"b@x@testnode", "b@x"}};
  for (const auto& [typed, name] : local) {
    auto resolved = resolve_username(*ann_, typed);
    ASSERT_TRUE(resolved) << typed;
    EXPECT_EQ(*resolved, name) << typed;
  }
  // The node part is compared whole. `testnode.evil` merely begins with this node's name, so it
  // counts as foreign.
  for (const std::string typed : {"bob@elsewhere", "bob@testnode.evil"}) {
    auto refused = resolve_username(*ann_, typed);
    ASSERT_FALSE(refused) << typed;
    EXPECT_EQ(refused.error().text(), message("core-foreign-node"));
  }
  EXPECT_EQ(not_a_link_text(), message("core-not-a-link"));
  EXPECT_EQ(other_node_link_text(), message("core-other-node-link"));
  EXPECT_EQ(node_invite_logged_in_text(), message("core-node-invite-logged-in"));
}

// The text must parse as a JSON object whose `kind` is a string equal to the marker, case
// included; other fields are allowed.
TEST(KeychangePayload, IsAnObjectOfExactlyThatKind) {
  EXPECT_TRUE(is_keychange_payload(R"({"kind":"tirna.keychange.v1","key":"x"})"));
  for (const char* text : {"tirna.keychange.v1", R"({"key":"x"})", R"({"kind":"tirna.KeyChange.v1"})",
                           R"({"kind":7})", R"(["tirna.keychange.v1"])"}) {
    EXPECT_FALSE(is_keychange_payload(text)) << text;
  }
}

// A hit needs a regular file under the name derived from the reference, with the size the
// reference states.
TEST_F(SessionRules, ADownloadedFileIsFoundOnlyAsItsOwnCopyOfTheRightSize) {
  const common::Bytes key(32, 0x5a);
  // The stated size 5 is the length of "bytes", so the four-byte "byte" written below has the
  // right name but the wrong size.
  const FileRef file = new_file_ref(kBob, key, "notes.txt", "text/plain", 5, std::nullopt);
  const auto copy = ann_->files_dir() / *local_copy_name(file);
  // The parent folder is created first because the files folder may not exist yet. The temporary
  // stream closes at the end of its statement, so the full size is on disk before the next lookup.
  auto write = [](const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  EXPECT_EQ(local_file_path(*ann_, file), std::nullopt);

  // A file named by the blob id alone, a folder of the copy's name, or a copy of another size is
  // not this reference's file.
  write(ann_->files_dir() / kBob.to_string(), "bytes");
  EXPECT_EQ(local_file_path(*ann_, file), std::nullopt);
  std::filesystem::create_directories(copy);
  EXPECT_EQ(local_file_path(*ann_, file), std::nullopt);
  // The folder has to go first, since a file cannot be opened for writing under a name a folder
  // holds.
  std::filesystem::remove(copy);
  write(copy, "byte");
  EXPECT_EQ(local_file_path(*ann_, file), std::nullopt);

  write(copy, "bytes");
  EXPECT_EQ(local_file_path(*ann_, file), copy);
  // The same blob id under another key names another copy.
  const FileRef forged = new_file_ref(kBob, common::Bytes(32, 0x5b), "notes.txt", "text/plain", 5, std::nullopt);
  // The good copy is still on disk here, so the miss comes from the other key alone.
  EXPECT_EQ(local_file_path(*ann_, forged), std::nullopt);
}

// The separator is a comma followed by a space. Splitting keeps empty pieces, while rewriting
// trims each piece, drops the empty ones and leaves unknown names such as `dave` as they are.
TEST(NameLists, AreSplitTrimmedAndRewritten) {
  const std::map<std::string, std::string, std::less<>> names = {{"bob", "Bob B."}, {"carol", "C"}};
  EXPECT_EQ(replace_names_in_list(" bob ,  carol, dave ", names), "Bob B., C, dave");
  EXPECT_EQ(replace_names_in_list(", ,  , ", names), "");
  // With no space after the comma this is one piece, `bob,carol`, which is not in the map and
  // comes back unchanged.
  EXPECT_EQ(replace_names_in_list("bob,carol", names), "bob,carol");
  EXPECT_EQ(split_by_separator("a, , b, "), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split_by_separator(""), std::vector<std::string>{""});
}

// Fetching members also updates the cache: a string replaces the cached name, null removes it, and
// people absent from the list keep theirs.
TEST_F(SessionRules, MemberListsFeedTheDisplayNameCache) {
  const std::string path = "/v1/conversations/" + kSessionConversation.to_string() + "/members";
  auto member = [](const common::Uuid& id, const char* name, json display) {
    return json{{"user_id", id.to_string()}, {"username", name}, {"role", "member"}, {"display_name", display}};
  };
  // Carol gets a cached name first, so that the null in the reply has something to remove.
  cache_display_name(*ann_, std::vector<std::pair<common::Uuid, std::optional<std::string>>>{{kCarol, "Old"}});
  node_.set_reply(path, {.body = json::array({member(kBob, "bob", "First"), member(kCarol, "carol", nullptr),
                                              member(kBob, "bob", "Second")})
                                     .dump()});
  auto members = run(conversation_members(*ann_, kSessionConversation));
  ASSERT_TRUE(members) << members.error().text();
  // Bob's two rows both stay in the result, in the node's order; only the cache folds them,
  // keeping the later name.
  EXPECT_EQ(*members, (std::vector<ConversationMember>{
                          {kBob, "bob", "member"}, {kCarol, "carol", "member"}, {kBob, "bob", "member"}}));
  EXPECT_EQ(display_name_cache(*ann_), (std::unordered_map<common::Uuid, std::string>{{kBob, "Second"}}));

  node_.set_reply(path, {.body = json::array({member(kCarol, "carol", "")}).dump()});
  auto names = run(conversation_member_usernames(*ann_, kSessionConversation));
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::pair<common::Uuid, std::string>>{{kCarol, "carol"}}));
  // An empty display name is stored as a value, unlike null. Bob is not in this reply and keeps
  // "Second".
  EXPECT_EQ(display_name_cache(*ann_), (std::unordered_map<common::Uuid, std::string>{{kBob, "Second"}, {kCarol, ""}}));

  node_.set_reply(path, {.status = 500, .body = "down"});
  EXPECT_FALSE(run(conversation_members(*ann_, kSessionConversation)));
  EXPECT_EQ(display_name_cache(*ann_).size(), 2u);
}

}  // namespace
}  // namespace tirna::core::session_tests
