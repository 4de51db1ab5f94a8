/*
 * Takes a test from source text to output in two calls: bundle_of first, then render on the bundle
 * it returns. Problems show up as failed expectations or as marker text, so a test can go on to
 * its own comparisons.
 */
#pragma once
// Parses a resource into a bundle and formats one message of it, for the tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tirna/platform/fluent/bundle.hpp"
#include "tirna/platform/fluent/parser.hpp"

namespace tirna::platform::fluent::testing {

struct Rendered {
  std::string text;
  std::vector<std::string> errors;
};

// A source that doesn't parse fails the test but still yields a bundle, just without messages.
inline Bundle bundle_of(std::string_view source, std::string_view language = "en") {
  auto resource = parse_resource(source);
  EXPECT_TRUE(resource.has_value()) << (resource ? "" : describe(resource.error()));
  auto bundle = Bundle::create(language);
  EXPECT_TRUE(bundle.has_value());
  if (resource) {
    EXPECT_TRUE(bundle->add_resource(std::move(*resource)).empty());
  }
  // `*bundle` is an lvalue, so it takes an explicit move to hand the bundle out without copying.
  return std::move(*bundle);
}

// `id` may name an attribute as "message.attribute".
inline Rendered render(const Bundle& bundle, std::string_view id, const std::vector<Argument>& args = {}) {
  Rendered out;
  // Without a dot, `dot` is npos and substr(0, dot) gives the whole id. With several dots the
  // first one splits.
  auto dot = id.find('.');
  const Message* message = bundle.message(id.substr(0, dot));
  // The marker text makes the caller's comparison fail with a readable reason instead of
  // dereferencing null.
  if (message == nullptr) return {"<no message>", {}};
  const Pattern* pattern = dot == std::string_view::npos ? (message->value ? &*message->value : nullptr)
                                                         : message->attribute(id.substr(dot + 1));
  if (pattern == nullptr) return {"<no pattern>", {}};
  out.text = bundle.format_pattern(*pattern, args, out.errors);
  return out;
}

}  // namespace tirna::platform::fluent::testing
