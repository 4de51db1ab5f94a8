#include "mls_calls.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core::testing {
namespace {

namespace mls = crypto::mls;
using Processed = common::Result<mls::IncomingMessage>;

std::mutex g_mutex;
std::optional<std::vector<MlsCall>> g_calls;  // guarded by g_mutex; set while an MlsCalls lives

}  // namespace

// The linker's names for the library's function and for this stand-in, which --wrap puts in its
// place; the mangled name is that of mls::process_incoming (a changed signature fails the link).
Processed real_process_incoming(mls::MlsClient& client, mls::Group& group, common::ByteView message) __asm__(
    "__real__ZN5tirna6crypto3mls16process_incomingERNS1_9MlsClientERNS_8platform3mls5GroupESt4spanIKhLm18446744073709551615EE");
Processed recorded_process_incoming(mls::MlsClient& client, mls::Group& group, common::ByteView message) __asm__(
    "__wrap__ZN5tirna6crypto3mls16process_incomingERNS1_9MlsClientERNS_8platform3mls5GroupESt4spanIKhLm18446744073709551615EE");

Processed recorded_process_incoming(mls::MlsClient& client, mls::Group& group, common::ByteView message) {
  {
    std::lock_guard held(g_mutex);
    if (g_calls) {
      const auto& identity = client.credential.identity;
      g_calls->push_back({std::string(identity.begin(), identity.end()), client.signature_key,
                          common::Bytes(message.begin(), message.end())});
    }
  }
  return real_process_incoming(client, group, message);
}

MlsCalls::MlsCalls() {
  std::lock_guard held(g_mutex);
  if (g_calls) ADD_FAILURE() << "two MlsCalls at once";
  g_calls.emplace();
}

MlsCalls::~MlsCalls() {
  std::lock_guard held(g_mutex);
  g_calls.reset();
}

std::vector<MlsCall> MlsCalls::calls() const {
  std::lock_guard held(g_mutex);
  return g_calls.value_or(std::vector<MlsCall>{});
}

std::vector<common::Bytes> MlsCalls::processed_by(common::ByteView signature_key) const {
  std::vector<common::Bytes> messages;
  for (auto& call : calls()) {
    if (std::ranges::equal(call.signature_key, signature_key)) messages.push_back(std::move(call.message));
  }
  return messages;
}

}  // namespace tirna::core::testing
