#pragma once
// The node's routes, one function per area, each adding its routes to the router.

#include "router.hpp"

namespace tirna::testnode {

// info, OPRF, registration, identity keys, challenge and login, the echo of other admin routes
void add_identity_routes(Router& router);
// devices and key packages
void add_device_routes(Router& router);
// conversations, members, invites and join requests
void add_conversation_routes(Router& router);
// messages, welcomes, group info and per-conversation settings
void add_message_routes(Router& router);
// servers, their members, invites, join requests and ownership
void add_server_routes(Router& router);
// channels, roles, bans, reports, moderation log, emojis, stickers and categories
void add_server_moderation_routes(Router& router);
// blocks, display names, do-not-disturb, avatars and images, account deletion, TURN settings
void add_account_routes(Router& router);
// history transfers and their sealed blobs
void add_history_routes(Router& router);
// the blob API
void add_blob_routes(Router& router);
// the node administration pages: statistics, health, settings, accounts
void add_admin_routes(Router& router);

}  // namespace tirna::testnode
