#pragma once
// Diagnostic lines that no user sees: in Russian, each behind its area's tag in square brackets
// ("[devices] ..."). Every library writes them through one process-wide sink, which writes to the
// standard error stream until the application (which keeps recent lines for a problem report) or
// a test (which reads them back) installs its own.

#include <memory>
#include <string_view>

namespace tirna::common {

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // One line, without its line end. Called from any thread, also concurrently.
  virtual void write(std::string_view line) = 0;
};

// Hands `line` to the installed sink. Safe from any thread at any time.
void write_diagnostic(std::string_view line);

// Installs `sink` (none: the standard error stream again) and returns the sink it replaces (none
// for the standard error stream). A write already under way may still reach the replaced sink.
std::shared_ptr<DiagnosticSink> set_diagnostic_sink(std::shared_ptr<DiagnosticSink> sink);

}  // namespace tirna::common
