#pragma once
// What a test program hands to the MLS layer to process: every call of
// crypto::mls::process_incoming, with the signature key of the client that made it and the bytes,
// recorded while an MlsCalls lives. The linker routes the calls through the recorder (--wrap, on
// every program that links the core's test support: client-core/CMakeLists.txt).

#include <string>
#include <vector>

#include "tirna/common/bytes.hpp"

namespace tirna::core::testing {

struct MlsCall {
  // Of the client that processed the message.
  std::string identity;
  common::Bytes signature_key;
  common::Bytes message;
};

// One at a time.
class MlsCalls {
 public:
  MlsCalls();
  ~MlsCalls();
  MlsCalls(const MlsCalls&) = delete;
  MlsCalls& operator=(const MlsCalls&) = delete;

  std::vector<MlsCall> calls() const;
  // The messages the client with `signature_key` processed, in order.
  std::vector<common::Bytes> processed_by(common::ByteView signature_key) const;
};

}  // namespace tirna::core::testing
