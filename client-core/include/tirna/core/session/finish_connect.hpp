#pragma once
// Sign-in completion: once the account's identity is known, learn the node's name, open this
// device's MLS state, register the account when the node does not know it, sign in with a signed
// challenge and register this device, and build the Session.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

struct ConnectRequest {
  std::string node_address;  // as typed or stored
  std::filesystem::path profile_folder;
  std::string username;  // used as given
  crypto::Identity identity;
  Store store;
  std::optional<std::string> invite;  // for the registration of a new account
  // True when this sign-in was made with the typed password or recovery phrase: only then may a
  // device that was disconnected elsewhere be replaced by a new one.
  bool secret_entered = false;
};

// Fails with the first failing step's error: the HTTP client's, the status check's, the reader's,
// the store's or the MLS state's; "core-node-home-1" for a node without a name;
// "core-finish-connect-2" for a stored device id of another length than 16 bytes;
// "core-finish-connect-1" for a disconnected device that may not (or no longer) be replaced.
// Nothing written before a failure is undone.
platform::async::Task<common::Result<std::shared_ptr<Session>>> finish_connect(ConnectRequest request);

// The node's side of a sign-in alone: the node's name, the account registered when the node does
// not know it, a signed challenge answered. Nothing local is read or written, so a sign-in into a
// profile that is not on disk yet runs it first: a refused or unanswered one leaves nothing
// behind. Fails as finish_connect does.
platform::async::Task<common::Result<void>> node_accepts_sign_in(const NodeApi& api, std::string_view username,
                                                                 const crypto::Identity& identity,
                                                                 const std::optional<std::string>& invite);

// The name this device registers under: COMPUTERNAME, else HOSTNAME, else the host's own name,
// followed by the operating system's name in brackets; the operating system's name alone when
// none of them gives a name.
std::string default_device_name();

}  // namespace tirna::core
