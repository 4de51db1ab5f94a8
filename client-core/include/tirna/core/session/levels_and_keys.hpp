#pragma once
// Kept for code written before these operations got a header each; include the one you need.

#include "tirna/core/session/call_media_key.hpp"
#include "tirna/core/session/key_package_upload.hpp"
#include "tirna/core/session/notification_levels.hpp"
