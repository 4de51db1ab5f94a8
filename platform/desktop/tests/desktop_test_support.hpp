#pragma once
// What the desktop tests share: private folders, environment variables set for one test, files
// written and read whole, stand-in programs, and waiting for a condition with a generous bound.

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tirna::platform::desktop::testing {

using namespace std::chrono_literals;

// A fresh folder under the system's temporary folder, removed with its contents when dropped.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with none, unsets) environment variables until dropped, then restores them.
class ScopedEnvironment {
 public:
  using Variable = std::pair<std::string, std::optional<std::string>>;
  explicit ScopedEnvironment(std::initializer_list<Variable> values);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

// A shell script at `path` that writes its arguments, one per line, and then its working folder
// to `record` (through a temporary file, so the record appears whole).
void write_recording_program(const std::filesystem::path& path, const std::filesystem::path& record);
// The lines of a recording program's record, once it exists (waits up to 30 s); empty otherwise.
std::vector<std::string> wait_for_record(const std::filesystem::path& record);

// Polls `condition` until it holds or `limit` passes; the result of the last poll.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s);

// The names of the entries of `folder`, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder);

}  // namespace tirna::platform::desktop::testing
