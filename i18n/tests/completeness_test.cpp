// Every message id the program's sources name must exist in both languages, and both languages
// must define the same ids in each resource. The sources are read when the test runs, so new
// code is checked without rebuilding this test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "embedded_resources.hpp"
#include "tirna/platform/fluent/parser.hpp"

namespace tirna::i18n {
namespace {

namespace fs = std::filesystem;

using IdSet = std::set<std::string>;

// A text that does not parse is recorded as a failure without stopping the test; the empty set
// returned then makes its ids show up as missing too.
IdSet ids_of(std::string_view text) {
  IdSet ids;
  auto resource = platform::fluent::parse_resource(text);
  if (!resource) {
    ADD_FAILURE() << platform::fluent::describe(resource.error());
    return ids;
  }
  for (const auto& message : resource->messages) ids.insert(message.id);
  return ids;
}

// Language code to the ids of all its resources.
std::map<std::string, IdSet> catalogue_ids() {
  std::map<std::string, IdSet> ids;
  for (const auto& language : embedded_languages()) {
    // The ids of a language are pooled, so this map cannot tell which resource defines an id.
    for (const auto& resource : language.resources) ids[std::string(language.code)].merge(ids_of(resource.text));
  }
  return ids;
}

// Expects a path relative to the source root: with an absolute one, a directory called "tests"
// above the root would exclude every file. Whole path components are compared, so only a part
// named exactly "tests" counts.
bool is_library_source(const fs::path& path) {
  const auto extension = path.extension();
  if (extension != ".cpp" && extension != ".hpp") return false;
  for (const auto& part : path) {
    if (part == "tests") return false;
  }
  return true;
}

// Source file (relative to the root) to the id literals it holds.
std::map<std::string, IdSet> ids_used_in_sources() {
  // The quotes belong to the match but not to group 1, which is the bare id. A literal with a
  // capital, an underscore or a dot does not match, so "core-x.title" is not collected. The `re`
  // delimiter is needed because the pattern itself contains `)"`.
  static const std::regex id_literal(R"re("((?:core|gui|crypto|common)-[a-z0-9-]+|language-name)")re");
  const fs::path root = TIRNA_SOURCE_ROOT;
  std::map<std::string, IdSet> used;
  for (const char* folder : {"common", "client-crypto", "link-preview", "client-core", "client-backend", "client-gui",
                             "platform", "i18n/src"}) {
    // The directory iterator would throw on a missing folder.
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path relative = fs::relative(entry.path(), root);
      if (!entry.is_regular_file() || !is_library_source(relative)) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // The match iterator keeps positions inside this string, so it must be a named variable that
      // outlives the loop.
      const std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), id_literal), end; it != end; ++it) {
        used[relative.string()].insert((*it)[1].str());
      }
    }
  }
  return used;
}

TEST(Completeness, EveryIdInTheSourcesExistsInBothLanguages) {
  const auto catalogue = catalogue_ids();
  for (const auto& [file, ids] : ids_used_in_sources()) {
    for (const auto& id : ids) {
      // Each language is checked separately, so an id missing from both gives two failures, each
      // naming the file that uses it.
      for (const auto& [language, known] : catalogue) {
        EXPECT_TRUE(known.contains(id)) << file << " uses \"" << id << "\", which \"" << language << "\" lacks";
      }
    }
  }
}

// Stricter than a comparison of whole languages: an id kept in core.ftl in one language and in
// gui.ftl in the other passes the test above but fails here.
TEST(Completeness, BothLanguagesDefineTheSameIdsPerResource) {
  const auto languages = embedded_languages();
  ASSERT_FALSE(languages.empty());
  const auto& reference = languages.front();
  for (const auto& other : languages.subspan(1)) {
    // Stops before the loop indexes both lists with the same `i`. Resources are paired by
    // position, not by file name.
    ASSERT_EQ(other.resources.size(), reference.resources.size());
    for (std::size_t i = 0; i < reference.resources.size(); ++i) {
      const IdSet mine = ids_of(reference.resources[i].text);
      const IdSet theirs = ids_of(other.resources[i].text);
      for (const auto& id : mine) {
        EXPECT_TRUE(theirs.contains(id)) << other.code << "/" << other.resources[i].file_name << " lacks " << id;
      }
      // The reverse direction catches ids that the reference language itself lacks.
      for (const auto& id : theirs) {
        EXPECT_TRUE(mine.contains(id)) << reference.code << "/" << reference.resources[i].file_name << " lacks " << id;
      }
    }
  }
}

}  // namespace
}  // namespace tirna::i18n
