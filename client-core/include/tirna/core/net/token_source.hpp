#pragma once
// Where a request attempt gets the bearer token: the session, which may replace the token when
// it signs in again. Each attempt asks anew, so one made after a re-login carries the new token.

#include <string>

#include "tirna/platform/async/task.hpp"

namespace tirna::core {

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // A copy of the current token; waits only while a new one is being stored.
  virtual platform::async::Task<std::string> current_token() = 0;
};

}  // namespace tirna::core
