/*
 * Pins the wire text of call signals, the split between chat messages and control payloads, and
 * the derivation of a call room id. The encoding tests compare against literal JSON, the round
 * trip feeds encoder output back to the decoder, and the two case tables give the decoder
 * hand-written text it must accept or refuse. The tests share only constants and envelope_with, so
 * they can run in any order. Table tests print the failing text after the assertion, since all
 * their cases share one line.
 */
#include "tirna/crypto/signaling.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tirna::crypto {
namespace {

// The parse results are dereferenced unchecked during static initialisation, so these literals
// must stay valid UUIDs. The three values differ, so an encoder or decoder that swaps call, sender
// and recipient fails the comparisons.
const Uuid kCall = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
const Uuid kAlice = *Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
const Uuid kBob = *Uuid::parse("ffeeddcc-bbaa-9988-7766-554433221100");
// The real CR and LF bytes make the encoder prove that it escapes line breaks.
const std::string kSdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n";

const CallSignal kInvite{CallSignal::Invite{kCall, kAlice, kBob, kSdp}};

// The signal text is spliced in raw, neither quoted nor checked. That lets a case supply an array,
// a bare string or an object with duplicate members, none of which the encoder would produce.
std::string envelope_with(std::string_view signal) {
  return std::string(R"({"kind":"tirna.call.v1","signal":)") + std::string(signal) + "}";
}

// Inside the raw literals \r\n is a backslash and a letter, so the expected text holds escapes and
// no line break. The match is exact: a changed member order or an added space fails.
TEST(CallEnvelope, InviteIsOneCompactLineInMemberOrder) {
  EXPECT_EQ(encode_call_envelope(kInvite),
            R"({"kind":"tirna.call.v1","signal":{"type":"invite","call_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
            R"("from":"00112233-4455-6677-8899-aabbccddeeff","to":"ffeeddcc-bbaa-9988-7766-554433221100",)"
            R"("sdp":"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}})");
}

// Fields a variant lacks must be left out entirely, not written as null or as an empty string.
TEST(CallEnvelope, LeaveAndPresenceHoldOnlyTheirFields) {
  EXPECT_EQ(encode_call_envelope({CallSignal::Leave{kCall, kAlice}}),
            envelope_with(R"({"type":"leave","call_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
                          R"("from":"00112233-4455-6677-8899-aabbccddeeff"})"));
  EXPECT_EQ(encode_call_envelope({CallSignal::Presence{kAlice}}),
            envelope_with(R"({"type":"presence","from":"00112233-4455-6677-8899-aabbccddeeff"})"));
}

// The answer's SDP mixes a quote, a backslash, a control character and a two-byte UTF-8 letter, so
// both escaping and pass-through must be reversible. Each encoded signal must also be classed as a
// control payload, or it would count as a chat message.
TEST(CallEnvelope, EveryVariantRoundTrips) {
  const CallSignal signals[] = {
      kInvite,
      {CallSignal::Answer{kCall, kBob, kAlice, "answer \"quoted\" \\ \x01 \xd0\xb6"}},
      {CallSignal::Leave{kCall, kBob}},
      {CallSignal::Presence{kBob}},
  };
  for (const auto& signal : signals) {
    const std::string text = encode_call_envelope(signal);
    EXPECT_EQ(decode_call_envelope(text), signal) << text;
    EXPECT_FALSE(is_chat_message(text)) << text;
  }
}

TEST(CallEnvelope, AnSdpThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  // The literal is split because a hex escape takes every hex digit that follows: "\xffb" would be
  // read as one oversized escape. The expected value below is split for the same reason.
  const std::string text = encode_call_envelope({CallSignal::Answer{kCall, kBob, kAlice, "a\xff" "b"}});
  const auto decoded = decode_call_envelope(text);
  // Stops the test here on a failed decode, because the next line dereferences the result.
  ASSERT_TRUE(decoded);
  // The bytes EF BF BD are U+FFFD in UTF-8, so the one invalid byte becomes one replacement
  // character and its neighbours survive.
  EXPECT_EQ(std::get<CallSignal::Answer>(decoded->value).sdp, "a\xef\xbf\xbd" "b");
}

// Covers the freedom a sender has: members in any order, unknown members, and a call_id of the
// wrong type where the variant has no such field. UUIDs may be bare hex, upper case, braced or
// URN-prefixed. The envelope and the signal may each be a positional array, and whitespace may
// surround the whole text.
TEST(CallEnvelope, AcceptedForms) {
  const std::string presence = R"({"type":"presence","from":"00112233-4455-6677-8899-aabbccddeeff"})";
  const std::pair<std::string, CallSignal> cases[] = {
      {envelope_with(R"({"from":"00112233-4455-6677-8899-aabbccddeeff","type":"presence"})"), {CallSignal::Presence{kAlice}}},
      {envelope_with(R"({"type":"presence","extra":[1,{"a":null}],"from":"00112233-4455-6677-8899-aabbccddeeff"})"),
       {CallSignal::Presence{kAlice}}},
      {envelope_with(R"({"type":"presence","call_id":7,"from":"00112233-4455-6677-8899-aabbccddeeff"})"),
       {CallSignal::Presence{kAlice}}},
      {envelope_with(R"({"type":"presence","from":"00112233445566778899AABBCCDDEEFF"})"), {CallSignal::Presence{kAlice}}},
      {envelope_with(R"({"type":"presence","from":"{00112233-4455-6677-8899-aabbccddeeff}"})"),
       {CallSignal::Presence{kAlice}}},
      {envelope_with(R"({"type":"presence","from":"URN:uuid:00112233-4455-6677-8899-AABBCCDDEEFF"})"),
       {CallSignal::Presence{kAlice}}},
      {envelope_with(R"({"typ\u0065":"pr\u0065sence","from":"00112233-4455-6677-8899-aabbccddeeff"})"),
       {CallSignal::Presence{kAlice}}},
      {envelope_with(R"(["leave","67e55044-10b1-426f-9247-bb680e5fe0c8","ffeeddcc-bbaa-9988-7766-554433221100"])"),
       {CallSignal::Leave{kCall, kBob}}},
      {R"(["tirna.call.v1",)" + presence + "]", {CallSignal::Presence{kAlice}}},
      {R"({"signal":)" + presence + R"(,"kind":"tirna.call.v1","other":{"deep":[true]}})", {CallSignal::Presence{kAlice}}},
      {" \r\n\t" + envelope_with(presence) + "\n ", {CallSignal::Presence{kAlice}}},
  };
  for (const auto& [text, signal] : cases) EXPECT_EQ(decode_call_envelope(text), signal) << text;
}

// Names are case-sensitive, a repeated member is refused even when both values agree, and nothing
// but whitespace may follow the envelope. A positional array must have the exact length, although
// an object may carry extra members. An escaped dot in the kind is refused, while the accepted
// forms allow escapes in "type" and its value.
TEST(CallEnvelope, RefusedPayloadsYieldNothing) {
  const std::string from = R"("from":"00112233-4455-6677-8899-aabbccddeeff")";
  const std::string refused[] = {
      envelope_with(R"({"type":"Presence",)" + from + "}"),
      envelope_with(R"({"type":"ring",)" + from + "}"),
      envelope_with(R"({"type":1,)" + from + "}"),
      envelope_with("{" + from + "}"),
      envelope_with(R"({"type":"presence","type":"presence",)" + from + "}"),
      envelope_with(R"({"type":"presence",)" + from + "," + from + "}"),
      envelope_with(R"({"type":"invite","call_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)" + from +
                    R"(,"to":"ffeeddcc-bbaa-9988-7766-554433221100"})"),
      envelope_with(R"({"type":"leave","call_id":5,)" + from + "}"),
      envelope_with(R"({"type":"invite","call_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)" + from +
                    R"(,"to":"ffeeddcc-bbaa-9988-7766-554433221100","sdp":null})"),
      envelope_with(R"({"type":"presence","from":"not-a-uuid"})"),
      envelope_with(R"(["presence"])"),
      envelope_with(R"(["presence","00112233-4455-6677-8899-aabbccddeeff","extra"])"),
      envelope_with("[]"),
      envelope_with(R"("presence")"),
      R"({"kind":"tirna.call.v2","signal":{"type":"presence",)" + from + "}}",
      R"({"kind":"Tirna.call.v1","signal":{"type":"presence",)" + from + "}}",
      R"({"kind":"tirna.call.v1 ","signal":{"type":"presence",)" + from + "}}",
      R"({"kind":"tirna\u002ecall.v1","signal":{"type":"presence",)" + from + "}}",
      R"({"kind":"tirna.call.v1"})",
      R"({"kind":"tirna.call.v1","kind":"tirna.call.v1","signal":{"type":"presence",)" + from + "}}",
      envelope_with(R"({"type":"presence",)" + from + "}") + " {}",
      envelope_with(R"({"type":"presence",)" + from + "}") + "x",
      R"(["tirna.call.v1"])",
      "",
      "hello",
  };
  for (const auto& text : refused) EXPECT_EQ(decode_call_envelope(text), std::nullopt) << text;
}

TEST(CallEnvelope, NestingBeyondTheReaderLimitIsRefused) {
  const std::string from = R"("from":"00112233-4455-6677-8899-aabbccddeeff")";
  // The brackets go into call_id, which a presence ignores whatever its type, so depth alone
  // decides the outcome.
  auto nested_in_signal = [&](int depth) {
    // The envelope and the signal object count as two levels.
    return envelope_with(R"({"type":"presence",)" + from + R"(,"call_id":)" + std::string(depth, '[') +
                         std::string(depth, ']') + "}");
  };
  // 125 brackets plus the two outer levels make 127, the deepest accepted; one more makes 128 and
  // is refused.
  EXPECT_TRUE(decode_call_envelope(nested_in_signal(125)));
  EXPECT_FALSE(decode_call_envelope(nested_in_signal(126)));
}

struct KindCase {
  std::string payload;
  bool chat;
};

// A control payload is recognised by its kind alone: the cases carry only a meaningless "x" beside
// it. An unlisted name under "tirna." counts as control, as "tirna.file.v3" and even "tirna."
// show, while the file v1 and v2, ring, image, reply, forward and sticker kinds are chat. Text
// that is not entirely JSON, a kind with an escaped dot and an array of two elements are chat too.
TEST(PayloadKind, ChatMessagesAndControlPayloads) {
  auto kind = [](std::string_view k) { return R"({"kind":")" + std::string(k) + R"(","x":1})"; };
  const KindCase cases[] = {
      {"plain text", true},
      {"", true},
      {"42", true},
      {R"({"text":"hi"})", true},
      {R"({"kind":7})", true},
      {R"({"kind":null})", true},
      {kind("other.edit.v1"), true},
      {kind("Tirna.file.v1"), true},
      {kind("tirna"), true},
      {R"({"kind":"tirna\u002eedit.v1"})", true},
      {kind("tirna.edit.v1") + "!", true},
      {R"(["tirna.edit.v1","tirna.edit.v1"])", true},
      {kind("tirna.file.v1"), true},
      {kind("tirna.file.v2"), true},
      {kind("tirna.ring.v1"), true},
      {kind("tirna.image.v1"), true},
      {kind("tirna.reply.v1"), true},
      {kind("tirna.forward.v1"), true},
      {kind("tirna.sticker.v1"), true},
      {kind("tirna.call.v1"), false},
      {kind("tirna.edit.v1"), false},
      {kind("tirna.delete.v1"), false},
      {kind("tirna.reaction.v1"), false},
      {kind("tirna.preview.v1"), false},
      {kind("tirna.keychange.v1"), false},
      {kind("tirna.voicemode.v1"), false},
      {kind("tirna.camera.v1"), false},
      {kind("tirna.screen_share.v1"), false},
      {kind("tirna.file.v3"), false},
      {kind("tirna."), false},
      {kind("tirna.ключ.v1"), false},
      {R"(["tirna.edit.v1"])", false},
      {"  " + kind("tirna.edit.v1") + "\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_chat_message(c.payload), c.chat) << c.payload;
}

TEST(CallRoomId, IsTheVersionFiveNameOfTheConversationBytes) {
  // Computed independently: SHA-1 over the OID namespace and the 16 bytes, version and variant set.
  EXPECT_EQ(call_room_id(kCall).to_string(), "595a1824-496e-52c5-9092-0f23c7f2415f");
  // The random id gives each run a fresh input, so only properties that hold for every UUID are
  // checked here.
  for (const Uuid& conversation : {kAlice, kBob, Uuid::random_v4()}) {
    const std::string text = call_room_id(conversation).to_string();
    // In the 8-4-4-4-12 form, index 14 opens the third group and holds the version digit; in the
    // fixed case above it is the 5 of "52c5".
    EXPECT_EQ(text[14], '5') << text;
    // Index 19 opens the fourth group. Its top two bits are the variant, binary 10, which leaves
    // only the digits 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(call_room_id(conversation), call_room_id(conversation));
  }
}

}  // namespace
}  // namespace tirna::crypto
