/*
 * Makes a fresh MLS key package, stores the client's changed state and posts the encoded package
 * for this device, all under one hold of the MLS lock.
 */
#include "tirna/core/session/key_package_upload.hpp"

#include "tirna/common/try.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core {

platform::async::Task<common::Result<void>> upload_key_packages(Session& session) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  crypto::mls::MlsClient& client = session.mls(held);
  TIRNA_CO_TRY(auto package, crypto::mls::key_package(client));
  TIRNA_CO_TRY(auto encoded, crypto::mls::encode_key_package(package));
  StoreKvView kv(session.store());
  // Storage is written before the post, so a package reaches the node only once its state is
  // saved.
  TIRNA_CO_CHECK(co_await crypto::mls::save_storage(client, kv));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_key_packages(api, token, session.device_id(), encoded);
  });
}

}  // namespace tirna::core
