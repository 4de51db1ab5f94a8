#pragma once
// A whole JSON body to read: a reply body, a file's contents or a message's text.

#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::common::json {

class Input {
 public:
  Input(std::string_view text) noexcept : text_(text) {}
  Input(const std::string& text) noexcept : text_(text) {}
  Input(const char* text) noexcept : text_(text) {}
  Input(ByteView bytes) noexcept : text_(as_text(bytes)) {}
  Input(const Bytes& bytes) noexcept : text_(as_text(bytes)) {}

  std::string_view text() const noexcept { return text_; }

 private:
  std::string_view text_;
};

}  // namespace tirna::common::json
