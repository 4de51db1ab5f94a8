#pragma once
// A screen reader's side for tests: a session bus of the test's own on which at-spi2-core's bus
// launcher starts the accessibility bus (AT_SPI_BUS_ADDRESS points at it while it lives; the
// session bus itself stays hidden from the process), and runs of tirna-atspi-probe while the
// test's window goes on drawing.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tirna::platform::a11y::testing {

class AccessibilityBus {
 public:
  AccessibilityBus();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;
  // Empty when the launcher could not start the bus.
  const std::string& address() const { return address_; }

 private:
  std::filesystem::path folder_;
  pid_t session_ = -1;
  std::string address_;
};

struct ProbeResult {
  int status = -1;
  std::string output;  // standard output, then standard error
};

// Runs the probe with `args` to its end, calling `pump` (a frame of the window) meanwhile.
ProbeResult run_probe(std::vector<std::string> args, const std::function<void()>& pump);

// The probe's "listen": the application's events, line by line.
class EventListener {
 public:
  // Started once the probe listens.
  EventListener(const std::string& app_name, const std::function<void()>& pump);
  ~EventListener();
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;

  // Reads events, calling `pump` meanwhile, until one holds `part`; returns every line read, that
  // one last, or what came when the probe ended first.
  std::vector<std::string> read_until(const std::string& part, const std::function<void()>& pump);
  // The lines that have come so far.
  std::vector<std::string> read_arrived();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

// The lines one a line, for a failure's message.
std::string join(const std::vector<std::string>& lines);

}  // namespace tirna::platform::a11y::testing
