#pragma once
// Shared by the request tests: the test node fixture, fixed ids written in upper case (so the
// tests see them go out in lower case), and short renderings of results.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../net/net_test_support.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core::testing {

inline constexpr std::string_view kToken = "tok-1";

inline common::Uuid uuid(std::string_view text) { return *common::Uuid::parse(text); }

// Given in upper case; `c`, `u`, … below are their lower-case texts.
inline const common::Uuid kConversation = uuid("CCCCCCCC-0000-4000-8000-00000000000C");
inline const common::Uuid kUser = uuid("BBBBBBBB-0000-4000-8000-00000000000B");
inline const common::Uuid kServer = uuid("EEEEEEEE-0000-4000-8000-00000000000E");
inline const common::Uuid kOther = uuid("DDDDDDDD-0000-4000-8000-00000000000D");
inline const common::Uuid kDevice = uuid("AAAAAAAA-0000-4000-8000-00000000000A");

inline const std::string c = kConversation.to_string();
inline const std::string u = kUser.to_string();
inline const std::string s = kServer.to_string();
inline const std::string o = kOther.to_string();
inline const std::string d = kDevice.to_string();

// `value` shown by `show`, or "error: " and the error's text.
template <class T, class Show>
std::string shown(const common::Result<T>& result, Show show) {
  if (!result) return "error: " + result.error().text();
  return show(*result);
}
inline std::string shown(const common::Result<void>& result) {
  return result ? "ok" : "error: " + result.error().text();
}

template <class T>
std::string optional_text(const std::optional<T>& value) {
  if (!value) return "none";
  if constexpr (std::is_same_v<T, common::Bytes>) {
    return common::to_hex(*value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return *value;
  } else {
    return std::to_string(*value);
  }
}

// The target of a request without its query, as the test node keys its replies.
inline std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

}  // namespace tirna::core::testing
