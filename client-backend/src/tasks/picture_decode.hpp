#pragma once
// A picture from others (a user's or server's avatar, a server's emoji or sticker), decoded by a
// task of its own on the runtime's blocking pool: the loop takes its next command meanwhile, so a
// hostile picture costs a pool thread its decode, never the loop a turn. The pool's threads bound
// how many decode at once. The event goes out while the session that asked is current.

#include <functional>
#include <string>

#include "loop/backend_state.hpp"
#include "tirna/backend/media/image.hpp"
#include "tirna/common/bytes.hpp"

namespace tirna::backend {

// The event of a decoded picture.
using DecodedPictureEvent = std::function<BackendEvent(DecodedImage)>;

// Decodes `bytes` within the limits of pictures from others; a refusal is reported as an error
// event with the message `undecodable` over the decoder's.
void spawn_picture_decode(const Backend& backend, common::Bytes bytes, DecodedPictureEvent decoded,
                          std::string undecodable);

}  // namespace tirna::backend
