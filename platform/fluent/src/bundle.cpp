/*
 * Stores parsed messages by id and turns their patterns into text for one locale. format_pattern()
 * makes a Resolver for the one call; it copies text runs to the output and visits expressions,
 * which may lead into another message's pattern or a variant's and so back into write_pattern().
 * The nested levels share the same arguments, output string and error list. A failed lookup does
 * not stop the walk: it adds an error and leaves visible text in braces or, in a selector, falls
 * to the default variant.
 */
#include "tirna/platform/fluent/bundle.hpp"

#include <algorithm>
#include <utility>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include "number_format.hpp"

namespace tirna::platform::fluent {

// Walks one pattern for Bundle::format_pattern, collecting the errors of that call.
class Resolver {
 public:
  Resolver(const Bundle& bundle, std::span<const Argument> args, std::vector<std::string>& errors)
      : bundle_(bundle), args_(args), errors_(errors) {}

  void write_pattern(const Pattern& pattern, std::string& out) {
    for (const auto& element : pattern.elements) {
      if (const auto* text = std::get_if<std::string>(&element)) {
        out += *text;
      } else {
        write_expression(std::get<Expression>(element), out);
      }
    }
  }

 private:
  // What an inline expression stands for when it selects a variant; monostate when it failed.
  using Value = std::variant<std::monostate, std::string_view, Number>;

  void write_expression(const Expression& expression, std::string& out) {
    std::visit([&](const auto& e) { write(e, out); }, expression);
  }

  void write(const StringLiteral& literal, std::string& out) { out += literal.value; }
  void write(const Number& number, std::string& out) { out += format_number(number); }

  void write(const VariableReference& variable, std::string& out) {
    const Argument* arg = find_argument(variable.name);
    if (arg == nullptr) {
      out += "{$" + variable.name + "}";
      return;
    }
    if (const auto* text = std::get_if<std::string_view>(&arg->value)) {
      out += *text;
    } else {
      out += format_number(Number{std::get<double>(arg->value), 0});
    }
  }

  void write(const MessageReference& reference, std::string& out) {
    std::string written = reference.attribute.empty() ? reference.id : reference.id + "." + reference.attribute;
    const Message* message = bundle_.message(reference.id);
    const Pattern* pattern = nullptr;
    if (message == nullptr) {
      errors_.push_back("unknown message: " + reference.id);
    } else if (!reference.attribute.empty()) {
      pattern = message->attribute(reference.attribute);
      if (pattern == nullptr) errors_.push_back("unknown attribute: " + written);
    } else if (message->value) {
      pattern = &*message->value;
    } else {
      errors_.push_back("message without a value: " + written);
    }
    if (pattern == nullptr) {
      out += "{" + written + "}";
      return;
    }
    if (std::find(travelled_.begin(), travelled_.end(), pattern) != travelled_.end()) {
      errors_.push_back("cyclic reference: " + written);
      out += "{???}";
      return;
    }
    travelled_.push_back(pattern);
    write_pattern(*pattern, out);
    travelled_.pop_back();
  }

  // The first matching variant in source order wins: for the number 1 in English, [one] placed
  // before [1] is taken. Indexing default_variant needs at least one variant, which the parser
  // ensures by refusing a select without a default.
  void write(const SelectExpression& select, std::string& out) {
    Value selector = evaluate(select.selector);
    const Variant* chosen = &select.variants[select.default_variant];
    for (const auto& variant : select.variants) {
      if (matches(variant.key, selector)) {
        chosen = &variant;
        break;
      }
    }
    write_pattern(chosen->value, out);
  }

  // Texts come back as views into the pattern or the caller's argument, which both outlive the
  // call. A missing variable gives monostate, which matches no key; find_argument() has already
  // recorded the error.
  Value evaluate(const InlineExpression& expression) {
    if (const auto* literal = std::get_if<StringLiteral>(&expression)) return std::string_view(literal->value);
    if (const auto* number = std::get_if<Number>(&expression)) return *number;
    if (const auto* variable = std::get_if<VariableReference>(&expression)) {
      const Argument* arg = find_argument(variable->name);
      if (arg == nullptr) return std::monostate{};
      if (const auto* text = std::get_if<std::string_view>(&arg->value)) return *text;
      return Number{std::get<double>(arg->value), 0};
    }
    return std::monostate{};  // the parser does not let a message reference select
  }

  // A number key matches only an equal number: the text "1" does not match [1], while the key
  // [1.0] matches 1, as fraction digits are not compared. A name key is compared with a text as it
  // is, or with a number's plural category, such as "one" for 1 in English.
  bool matches(const VariantKey& key, const Value& selector) const {
    if (const auto* number_key = std::get_if<Number>(&key)) {
      const auto* number = std::get_if<Number>(&selector);
      return number != nullptr && number->value == number_key->value;
    }
    const auto& name = std::get<std::string>(key);
    if (const auto* text = std::get_if<std::string_view>(&selector)) return *text == name;
    if (const auto* number = std::get_if<Number>(&selector)) return plural_category(number->value) == name;
    return false;
  }

  std::string plural_category(double value) const {
    std::string category;
    bundle_.plural_rules_->select(value).toUTF8String(category);
    return category;
  }

  // The last argument of that name, so a later value overrides an earlier one.
  const Argument* find_argument(std::string_view name) {
    for (auto it = args_.rbegin(); it != args_.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    errors_.push_back("unknown variable: $" + std::string(name));
    return nullptr;
  }

  const Bundle& bundle_;
  std::span<const Argument> args_;
  std::vector<std::string>& errors_;
  // Patterns entered through references and not yet finished, outermost first.
  std::vector<const Pattern*> travelled_;
};

std::optional<Bundle> Bundle::create(std::string_view language) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(language.data(), static_cast<int32_t>(language.size())), status);
  if (language.empty() || U_FAILURE(status) || locale.isBogus()) return std::nullopt;
  // The caller owns what forLocale() returns, so it goes into the pointer before the status check
  // and is freed on failure.
  std::unique_ptr<const icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
  if (U_FAILURE(status) || rules == nullptr) return std::nullopt;
  return Bundle(std::move(rules));
}

Bundle::Bundle(std::unique_ptr<const icu::PluralRules> plural_rules) : plural_rules_(std::move(plural_rules)) {}
// Defaulted here because unique_ptr needs the complete PluralRules to delete it, and the header
// only declares that class.
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;
Bundle::~Bundle() = default;

std::vector<ResourceError> Bundle::add_resource(Resource resource) {
  std::vector<ResourceError> errors;
  for (auto& message : resource.messages) {
    // The id is copied because the message is moved in the same call. When the id is taken,
    // try_emplace() leaves its arguments unmoved, so the refused message can still be read for the
    // error.
    std::string id = message.id;
    if (!messages_.try_emplace(std::move(id), std::move(message)).second) {
      errors.push_back({message.line, "message \"" + message.id + "\" is already defined"});
    }
  }
  return errors;
}

// The pointer stays valid across later add_resource() calls: unordered_map does not move its
// nodes, and a stored message is not replaced.
const Message* Bundle::message(std::string_view id) const {
  auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : &it->second;
}

std::string Bundle::format_pattern(const Pattern& pattern, std::span<const Argument> args,
                                   std::vector<std::string>& errors) const {
  std::string out;
  Resolver(*this, args, errors).write_pattern(pattern, out);
  return out;
}

}  // namespace tirna::platform::fluent
