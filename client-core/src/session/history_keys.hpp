#pragma once
// The store keys of a history transfer between this account's devices: sign-in completion sets
// them, the device operations read and clear them.

#include <string_view>

namespace tirna::core::session_detail {

inline constexpr std::string_view kHistoryOfferKey = "history_offer";
inline constexpr std::string_view kHistoryRequestKey = "history_transfer_request";

}  // namespace tirna::core::session_detail
