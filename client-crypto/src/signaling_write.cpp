// Writing the call envelope.
#include <nlohmann/json.hpp>

#include "tirna/crypto/signaling.hpp"

namespace tirna::crypto {
namespace {

// Members keep the order they are added in.
using OrderedJson = nlohmann::ordered_json;

OrderedJson signal_object(const CallSignal& signal) {
  return std::visit(
      [](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        OrderedJson out;
        if constexpr (std::is_same_v<S, CallSignal::Invite> || std::is_same_v<S, CallSignal::Answer>) {
          out["type"] = std::is_same_v<S, CallSignal::Invite> ? "invite" : "answer";
          out["call_id"] = s.call_id.to_string();
          out["from"] = s.from.to_string();
          out["to"] = s.to.to_string();
          out["sdp"] = s.sdp;
        } else if constexpr (std::is_same_v<S, CallSignal::Leave>) {
          out["type"] = "leave";
          out["call_id"] = s.call_id.to_string();
          out["from"] = s.from.to_string();
        } else {
          out["type"] = "presence";
          out["from"] = s.from.to_string();
        }
        return out;
      },
      signal.value);
}

}  // namespace

std::string encode_call_envelope(const CallSignal& signal) {
  OrderedJson envelope;
  envelope["kind"] = kCallEnvelopeKind;
  envelope["signal"] = signal_object(signal);
  // Bytes of an SDP that are not UTF-8 are written as U+FFFD, so writing cannot fail.
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tirna::crypto
