#pragma once
// A PulseAudio server of the test's own: a null sink (whose monitor is the default source) in a
// private runtime folder, reached by PortAudio through ALSA's pulse plugin. The environment that
// points ALSA at it is set before PortAudio starts, so a program starts one before its first
// PortAudio call and keeps it for the whole run.

#include <optional>
#include <string>

namespace tirna::platform::audio::testing {

class PulseServer {
 public:
  // Starts the server and waits until it takes connections; none, with the reason in
  // `failure`, when it cannot start here.
  static std::optional<PulseServer> start(std::string& failure);

  PulseServer(PulseServer&& other) noexcept;
  PulseServer& operator=(PulseServer&&) = delete;
  // Stops the server it started and removes its folder.
  ~PulseServer();

 private:
  PulseServer(int pid, std::string folder) : pid_(pid), folder_(std::move(folder)) {}
  int pid_;
  std::string folder_;
};

// The program's one server, started on first call; none (and the reason) when it cannot start.
const PulseServer* shared_pulse_server(std::string& failure);

}  // namespace tirna::platform::audio::testing
