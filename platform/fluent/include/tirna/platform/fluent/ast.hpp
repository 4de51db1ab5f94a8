#pragma once
// The parsed form of a Fluent resource: messages, their patterns and the expressions in them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tirna::platform::fluent {

// A number value. Literals keep the fraction digits they were written with ("1.50" shows as
// 1.50); numbers passed in as arguments have none and show in their shortest form.
struct Number {
  double value = 0;
  int fraction_digits = 0;
};

struct StringLiteral {
  std::string value;  // escapes already resolved
};

struct VariableReference {
  std::string name;  // without "$"
};

// `{ id }` or `{ id.attribute }`.
struct MessageReference {
  std::string id;
  std::string attribute;  // empty: the message's value
};

using InlineExpression = std::variant<StringLiteral, Number, VariableReference, MessageReference>;

// A variant key is an identifier (a plural category or a literal text) or a number literal.
using VariantKey = std::variant<std::string, Number>;

struct Variant;

struct SelectExpression {
  InlineExpression selector;
  std::vector<Variant> variants;
  std::size_t default_variant = 0;
};

using Expression = std::variant<StringLiteral, Number, VariableReference, MessageReference, SelectExpression>;

// Text runs and placeables in source order; indentation is already removed from the text.
struct Pattern {
  std::vector<std::variant<std::string, Expression>> elements;
};

struct Variant {
  VariantKey key;
  Pattern value;
};

struct Attribute {
  std::string id;
  Pattern value;
};

struct Message {
  std::string id;
  std::optional<Pattern> value;  // absent when the message has only attributes
  std::vector<Attribute> attributes;
  std::size_t line = 0;

  const Pattern* attribute(std::string_view name) const;
};

struct Resource {
  std::vector<Message> messages;
};

}  // namespace tirna::platform::fluent
