/*
 * Deletes a blob on the node as an authorised request; the inner delete_blob is the overload
 * taking an API and a token, not a recursion.
 */
#include "tirna/core/files/delete_blob.hpp"

#include "tirna/core/requests/blobs.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

platform::async::Task<common::Result<void>> delete_blob(Session& session, common::Uuid blob_id) {
  co_return co_await authed_request(
      session, [blob_id](const NodeApi& api, std::string_view token) { return delete_blob(api, token, blob_id); });
}

}  // namespace tirna::core
