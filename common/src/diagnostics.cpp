#include "tirna/common/diagnostics.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace tirna::common {
namespace {

// The line and its end go out in one call, so lines of concurrent writers do not interleave.
void write_to_stderr(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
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

void write_diagnostic(std::string_view line) {
  std::shared_ptr<DiagnosticSink> sink;
  {
    std::lock_guard lock(installed().mutex);
    sink = installed().sink;
  }
  // Called outside the lock, so a slow sink holds up no writer's look-up and no replacement.
  if (sink) {
    sink->write(line);
  } else {
    write_to_stderr(line);
  }
}

std::shared_ptr<DiagnosticSink> set_diagnostic_sink(std::shared_ptr<DiagnosticSink> sink) {
  std::lock_guard lock(installed().mutex);
  return std::exchange(installed().sink, std::move(sink));
}

}  // namespace tirna::common
