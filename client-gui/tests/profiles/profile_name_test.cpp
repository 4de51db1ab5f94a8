/*
 * Checks how a node address and a user name become the name of a profile folder. The address is
 * first reduced to a host, then user and host are escaped and joined with "@". The tests compare
 * exact names, then check that different accounts stay apart and that no name can act as a path.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "profiles/profile_name.hpp"

namespace tirna::gui::profiles_tests {
namespace {

TEST(ProfileName, HostIsTheAddressWithoutSchemesAndTrailingSlashes) {
  struct Case {
    const char* address;
    const char* host;
  };
  const Case cases[] = {
      {"https://https://10.0.0.5", "10.0.0.5"},
      {"10.0.0.5/", "10.0.0.5"},
      {"10.0.0.5", "10.0.0.5"},
      {"  http://10.0.0.5  ", "10.0.0.5"},
      {"http://https://10.0.0.5", "https://10.0.0.5"},  // "https://" goes first
      {"https://node.example:8443//", "node.example:8443"},
  };
  for (const auto& c : cases) EXPECT_EQ(node_host(c.address), c.host) << c.address;
}

// Other characters become "_" and two hex digits, so ":8443" gives "_3a8443", and "_" itself is
// doubled. A dot stays in the host but is escaped in the user.
TEST(ProfileName, KeepsLettersAndDigitsOfAnyScriptAndEscapesTheRest) {
  struct Case {
    const char* address;
    const char* user;
    const char* name;
  };
  const Case cases[] = {
      {"https://10.0.0.5:8443/", "Alice", "Alice@10.0.0.5_3a8443"},
      {" http://10.0.0.5 ", "bob smith", "bob_20smith@10.0.0.5"},
      {"node", "Анна-1", "Анна-1@node"},
      {"node", "a.b", "a_2eb@node"},
      {"node", "a_b", "a__b@node"},
      {"node", "a@b", "a_40b@node"},
      {"http://https://10.0.0.5", "x", "x@https_3a_2f_2f10.0.0.5"},
      {"node/path", "x", "x@node_2fpath"},
      {"node", "", "@node"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_name_for(c.address, c.user), c.name) << c.user << " on " << c.address;
}

// No two accounts share a folder: deleting one profile must never erase another's.
TEST(ProfileName, DifferentAccountsGetDifferentFolders) {
  // The names imitate each other's escapes: "a.b" becomes "a_2eb", so the user "a_2eb" must become
  // something else, which the doubled underscore ensures. The last two look alike but differ in
  // bytes.
  const char* users[] = {"a.b", "a_b", "a b", "a__b", "a_2eb", "a@b", "a_40b", "a", "a_", "a__", "_", "__", "ä", "a\xcc\x88"};
  const char* nodes[] = {"n", "n.x", "n_x", "n:x", "n_3ax", "n/x", "n_2fx", "n@x"};
  std::set<std::string> seen;
  std::size_t accounts = 0;
  for (const char* node : nodes)
    for (const char* user : users) {
      ++accounts;
      seen.insert(profile_name_for(node, user));
    }
  EXPECT_EQ(seen.size(), accounts);
}

// Escaping turns ".." into "_2e_2e", so the name is neither a parent folder nor a path with parts.
TEST(ProfileName, NoFolderNameLeavesTheProfilesFolder) {
  for (const char* user : {"..", "../x", "/", ".", "x/../../y"}) {
    const std::string name = profile_name_for("https://node", user);
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(name.substr(0, name.find('@')), "..") << name;
  }
}

}  // namespace
}  // namespace tirna::gui::profiles_tests
