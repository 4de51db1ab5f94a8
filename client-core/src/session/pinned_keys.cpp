/*
 * Decides whether the identity key the node serves for a name may be used. It is compared with the
 * known key, which is the session's own for the user's name and the pinned one for others, and a
 * different key needs a chain of signed changes leading to it. Checking does not pin:
 * pin_identity_key is a separate step. Refusals are queued in the session until take_key_refusals
 * collects them.
 */
#include "tirna/core/session/pinned_keys.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/try.hpp"
#include "tirna/common/username.hpp"
#include "tirna/core/requests/sign_in.hpp"
#include "tirna/crypto/key_change.hpp"

namespace tirna::core {

using common::Result;
using platform::async::Task;

namespace {

constexpr std::string_view kKeyOfName = "pinned_identity_key/";  // followed by the normalised login name

// Whether the changes, taken in order from `pinned`, each proven by the key reached so far, end at
// `served`.
bool change_reaches(common::ByteView pinned, common::ByteView served, const std::vector<KeyChange>& changes,
                    common::ByteView address) {
  // A change that does not verify against the key reached so far is skipped, not treated as the
  // end, so the list may start before the pin. With B pinned, C served and changes A to B, then B
  // to C, the first fails against B and the second moves the key to C. The order matters: reversed
  // changes after a pinned A would stop at B.
  common::Bytes key(pinned.begin(), pinned.end());
  for (const KeyChange& change : changes) {
    if (crypto::verify_key_change(key, address, change.new_identity_pubkey, change.old_signature,
                                  change.new_signature)) {
      key = change.new_identity_pubkey;
    }
  }
  return std::ranges::equal(key, served);
}

// Expects `name` already normalised, since just the session's side is normalised here.
bool is_own(const Session& session, std::string_view name) {
  return name == common::normalize_username(session.username());
}

// Logs the refusal as well as building the error; the attached IdentityKeyRefused lets a caller
// tell it from other failures.
common::Error refused(std::string_view name) {
  common::write_diagnostic("[devices] ОТВЕРГНУТ ключ-личность " + std::string(name) +
                           ": не тот, что известен, и смена ключа не доказана");
  return common::Error::with_detail("the identity key the node gives for " + std::string(name) +
                                        " is not the one known, and no signed key change leads to it",
                                    std::make_shared<IdentityKeyRefused>());
}

}  // namespace

Task<Result<std::optional<common::Bytes>>> checked_identity_key(Session& session, std::string_view username) {
  const std::string name = common::normalize_username(username);
  TIRNA_CO_TRY(auto served, co_await get_identity_pubkey(session.api(), name));
  if (!served) co_return std::nullopt;

  std::optional<common::Bytes> pinned;
  if (is_own(session, name)) {
    const crypto::PublicKey key = session.identity_public_key();
    pinned.emplace(key.begin(), key.end());
  } else {
    std::string pin_key = std::string(kKeyOfName) + name;
    TIRNA_CO_TRY(auto stored, co_await session.store().kv_get(pin_key));
    // An empty stored value counts as no pin.
    if (stored && !stored->empty()) pinned = std::move(stored);
  }
  // With nothing pinned the served key is returned as it is, and no history of changes is
  // requested.
  if (!pinned || *pinned == *served) co_return served;
  TIRNA_CO_TRY(auto changes, co_await get_identity_key_changes(session.api(), name));
  const std::string address = common::user_address_text(name, session.server_name());
  if (!change_reaches(*pinned, *served, changes, common::as_bytes(address))) co_return common::fail(refused(name));
  co_return served;
}

Task<Result<void>> pin_identity_key(Session& session, std::string_view username, common::ByteView key) {
  const std::string name = common::normalize_username(username);
  if (is_own(session, name)) co_return Result<void>{};
  // Overwrites an earlier pin without comparing, so the key should have passed
  // checked_identity_key first.
  const std::string pin_key = std::string(kKeyOfName) + name;
  co_return co_await session.store().kv_put(pin_key, key);
}

void note_key_refused(Session& session, std::string username, const common::Uuid& conversation_id) {
  session.key_refusals().with([&](KeyRefusals& refusals) {
    // `told` keeps its pairs after the queue is taken, so the same name and conversation are not
    // queued twice. The name is copied here because the next line moves it.
    if (refusals.told.emplace(username, conversation_id).second) {
      refusals.queued.push_back({std::move(username), conversation_id});
    }
  });
}

std::vector<NewDeviceNotice> take_key_refusals(Session& session) {
  return session.key_refusals().with([](KeyRefusals& refusals) { return std::exchange(refusals.queued, {}); });
}

}  // namespace tirna::core
