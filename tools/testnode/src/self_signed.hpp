#pragma once
// A throw-away TLS identity for the test node: a P-256 key and a self-signed certificate for
// "localhost" and 127.0.0.1, made fresh at start.

#include <string>

namespace tirna::testnode {

struct SelfSigned {
  std::string certificate_pem;
  std::string private_key_pem;
};

SelfSigned make_self_signed();

}  // namespace tirna::testnode
