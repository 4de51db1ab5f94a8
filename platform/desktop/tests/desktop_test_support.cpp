#include "desktop_test_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tirna::platform::desktop::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp replaces the six X in place, so the name has to be a writable string.
  std::string name = (fs::temp_directory_path() / "tirna-desktop-test-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolves symbolic links in the temporary folder's own path, so paths built from path_ carry
  // none of them.
  path_ = fs::canonical(name);
}

TempFolder::~TempFolder() {
  // With an error code a failed removal is dropped; an exception leaving a destructor would end
  // the program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

ScopedEnvironment::ScopedEnvironment(std::initializer_list<Variable> values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv can invalidate getenv's pointer. try_emplace keeps the
    // first copy, so a name listed twice still goes back to its value from before this object;
    // nullopt records that it was unset.
    saved_.try_emplace(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_recording_program(const fs::path& path, const fs::path& record) {
  // Single quotes keep spaces and dollar signs literal for the shell; the path itself must hold no
  // single quote.
  const std::string quoted = "'" + record.string() + "'";
  write_file(path, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; } > " + quoted +
                       ".part && mv " + quoted + ".part " + quoted + "\n");
  // A newly written file has no execute right, and the script is started as a program.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::vector<std::string> wait_for_record(const fs::path& record) {
  if (!wait_until([&] { return fs::exists(record); })) return {};
  std::vector<std::string> lines;
  std::istringstream in(read_file(record));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // Polls once more, since the condition may have come true during the last sleep.
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare with a plain list.
  std::ranges::sort(names);
  return names;
}

}  // namespace tirna::platform::desktop::testing
