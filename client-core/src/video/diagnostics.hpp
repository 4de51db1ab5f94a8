#pragma once
// The video code's diagnostic lines ("[camera] …", "[video] …", "[screen] …"), one per call, on
// the standard error stream.

#include <string_view>

namespace tirna::core::video::detail {

void write_diagnostic(std::string_view line);

}  // namespace tirna::core::video::detail
