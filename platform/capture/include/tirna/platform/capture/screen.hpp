#pragma once
// The screen as call video uses it: the system's monitors with their names and sizes, and the
// repeated capture of one monitor's picture as RGBA.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::platform::capture {

struct MonitorInfo {
  std::optional<std::string> friendly_name;  // the monitor's own name (from its EDID)
  std::optional<std::string> device_name;    // the output it is connected to
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

struct ScreenPicture {
  std::uint32_t width;
  std::uint32_t height;
  common::Bytes rgba;  // rows top to bottom, packed, alpha 255
};

class MonitorCapture {
 public:
  virtual ~MonitorCapture() = default;
  virtual common::Result<ScreenPicture> capture() = 0;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // In the system's order; asked afresh on every call.
  virtual common::Result<std::vector<MonitorInfo>> monitors() = 0;
  // The monitor at `index` of monitors().
  virtual common::Result<std::unique_ptr<MonitorCapture>> open(std::size_t index) = 0;
};

// The X11 display named by DISPLAY: XRandR's monitors (output name, EDID name), XShm capture.
std::shared_ptr<Screens> x11_screens();

// The monitor name descriptor (tag 0xFC) of an EDID block, trimmed; nothing when it has none.
std::optional<std::string> edid_monitor_name(common::ByteView edid);

}  // namespace tirna::platform::capture
