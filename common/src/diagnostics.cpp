#include "tirna/common/diagnostics.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace tirna::common {
namespace {

// The line and its end go out in one call, so lines of concurrent writers do not interleave.
void write_to_stderr(std::string_view line) noexcept {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

struct InstalledSink {
  std::mutex mutex;
  std::shared_ptr<DiagnosticSink> sink;
};

// Never destroyed, so lines written during static destruction still find it.
InstalledSink& installed() {
  static InstalledSink& state = *new InstalledSink;
  return state;
}

}  // namespace

void write_diagnostic(std::string_view line) noexcept {
  std::shared_ptr<DiagnosticSink> sink;
  {
    std::lock_guard lock(installed().mutex);
    sink = installed().sink;
  }
  // Called outside the lock, so a slow sink holds up no writer's look-up and no replacement.
  if (sink) {
    try {
      sink->write(line);
    } catch (...) {
      // A diagnostic never fails the operation that writes it.
    }
  } else {
    write_to_stderr(line);
  }
}

std::shared_ptr<DiagnosticSink> set_diagnostic_sink(std::shared_ptr<DiagnosticSink> sink) {
  std::lock_guard lock(installed().mutex);
  return std::exchange(installed().sink, std::move(sink));
}

}  // namespace tirna::common
