#pragma once
// A set of messages in one locale, and the formatting of their patterns.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <unicode/uversion.h>

#include "tirna/platform/fluent/ast.hpp"
#include "tirna/platform/fluent/resource_error.hpp"

U_NAMESPACE_BEGIN
class PluralRules;
U_NAMESPACE_END

namespace tirna::platform::fluent {

// A named value to fill into `{ $name }`; texts are borrowed for the duration of the call.
struct Argument {
  std::string_view name;
  std::variant<double, std::string_view> value;
};

class Bundle {
 public:
  // A bundle whose plural rules are those of `language`; nullopt when `language` is not a
  // well-formed language tag.
  static std::optional<Bundle> create(std::string_view language);

  Bundle(Bundle&&) noexcept;
  Bundle& operator=(Bundle&&) noexcept;
  ~Bundle();

  // Adds the messages of `resource`. An id the bundle already holds keeps its first message;
  // each such id comes back as an error at the line of the refused message.
  std::vector<ResourceError> add_resource(Resource resource);

  const Message* message(std::string_view id) const;

  // The text of `pattern` with `args` filled in. Placeables are inserted without Unicode
  // isolation marks. A missing variable or an unknown message reference is appended to `errors`
  // and shown as written, as in "{$name}". When an argument name occurs twice the last wins.
  std::string format_pattern(const Pattern& pattern, std::span<const Argument> args,
                             std::vector<std::string>& errors) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  explicit Bundle(std::unique_ptr<const icu::PluralRules> plural_rules);

  friend class Resolver;

  std::unique_ptr<const icu::PluralRules> plural_rules_;
  std::unordered_map<std::string, Message, TextHash, std::equal_to<>> messages_;
};

}  // namespace tirna::platform::fluent
