#pragma once
// The faults a test has set and not yet used up. Guarded by its own mutex: the connection threads
// ask before a route runs, without the state's lock.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/testnode/fault.hpp"

namespace tirna::testnode {

class Faults {
 public:
  void add(std::string path, Fault fault);
  // The fault that a request to `path` with `method` meets now, counted as used once.
  std::optional<Fault> take(const std::string& path, std::string_view method);

  void fail_blob_part(std::uint64_t index, int times, int status);
  // The status an upload of part `index` is refused with now.
  std::optional<int> take_blob_part(std::uint64_t index);

  void misreport_blob_status(std::int64_t delta, int times);
  // What the blob status reply adds to the true count now (0 when nothing is set).
  std::int64_t take_blob_status_delta();

  void clear();

 private:
  struct Counted {
    std::int64_t value;
    int times;
  };

  std::mutex mutex_;
  std::map<std::string, std::deque<Fault>, std::less<>> routes_;
  std::map<std::uint64_t, Counted> parts_;
  std::optional<Counted> status_delta_;
};

}  // namespace tirna::testnode
