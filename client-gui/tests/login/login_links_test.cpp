// Links pasted on the login screen.

#include "login/login_links.hpp"

#include <gtest/gtest.h>

namespace tirna::gui::login_tests {
namespace {

TEST(LoginLinks, FillTheAddressAndTheInviteCode) {
  struct Case {
    const char* pasted;
    const char* address;
    const char* code;
    // True when link_to_open_later returns a value. Conversation and join links are kept, as are a
    // bare name and a bare id, while an invite link is not, because its code has already gone into
    // the form.
    bool kept;
  };
  const Case cases[] = {
      {"http://node.example/c/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab", "http://node.example", "old", true},
      {"HTTP://Node.Example/c/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab", "http://node.example", "old", true},
      {"tirna://node.example/c/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab", "https://node.example", "old", true},
      {"https://node.example/join/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab", "https://node.example", "old", true},
      {"  https://node.example/invite/AbC123  ", "https://node.example", "AbC123", false},
      {"https://127.0.0.1:8443/invite/x", "https://127.0.0.1:8443", "x", false},
      {"anna", "https://mine.example", "old", true},
      {"6f1c2a9e-3b4d-4c5e-8f70-0123456789ab", "https://mine.example", "old", true},
      {"not a link at all", "https://mine.example", "old", false},
      {"", "https://mine.example", "old", false},
  };
  for (const Case& c : cases) {
    std::string address = "https://mine.example";
    std::string code = "old";
    parse_login_link(c.pasted, address, code);
    EXPECT_EQ(address, c.address) << c.pasted;
    EXPECT_EQ(code, c.code) << c.pasted;
    EXPECT_EQ(link_to_open_later(c.pasted).has_value(), c.kept) << c.pasted;
  }
}

// The blanks in front and the newline behind are both dropped, as a copied link often brings them
// along.
TEST(LoginLinks, AKeptLinkIsTrimmed) {
  EXPECT_EQ(link_to_open_later("  https://node.example/c/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab\n"),
            "https://node.example/c/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab");
}

}  // namespace
}  // namespace tirna::gui::login_tests
