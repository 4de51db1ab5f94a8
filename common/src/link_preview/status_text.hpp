#pragma once

#include <string>

namespace tirna::common::link_preview {

// The code, a space and its standard reason phrase, as in "404 Not Found".
std::string status_text(int status);

}  // namespace tirna::common::link_preview
