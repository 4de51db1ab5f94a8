#include <string>

#include "tirna/platform/capture/screen.hpp"

namespace tirna::platform::capture {

std::optional<std::string> edid_monitor_name(common::ByteView edid) {
  // Four 18-byte descriptors follow the base block's fixed part; a display descriptor starts with
  // three zero bytes and its tag, and holds up to 13 characters ended by a line feed.
  constexpr std::size_t kFirstDescriptor = 54;
  constexpr std::size_t kDescriptorSize = 18;
  for (std::size_t at = kFirstDescriptor; at + kDescriptorSize <= edid.size() && at < 126; at += kDescriptorSize) {
    if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 2] != 0 || edid[at + 3] != 0xFC) continue;
    std::string name;
    for (std::size_t i = at + 5; i < at + kDescriptorSize && edid[i] != '\n'; ++i) {
      if (edid[i] >= 0x20 && edid[i] < 0x7F) name += static_cast<char>(edid[i]);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

}  // namespace tirna::platform::capture
