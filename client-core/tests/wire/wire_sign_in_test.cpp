// Sign-in, node description and device records.

#include <gtest/gtest.h>

#include "tirna/core/wire/devices.hpp"
#include "tirna/core/wire/sign_in.hpp"
#include "wire_test_support.hpp"

namespace tirna::core::wire_tests {
namespace {

using common::json::Fault;
using testing::fault_of;
using testing::fault_text;
using testing::with_uuid;

// The five keys without a default, kept without braces so that node_object can add more before
// closing the object.
constexpr const char* required_node_keys =
    R"("server_name":"s","name":"n","version":"0.8.0","min_client_version":"0.7.0","install_url":"https://u")";

// extra is pasted in directly after the last required key, so it has to start with a comma when it
// is not empty.
std::string node_object(const std::string& extra = {}) {
  return std::string("{") + required_node_keys + extra + "}";
}

// Separates three cases: a missing key takes the default, a null is accepted for the optional
// links and contact, and a null is a fault for registration and voice_encrypted_default.
TEST(WireNodeInfo, DefaultsCoverAbsenceOnly) {
  const auto minimal = read_node_info(node_object());
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_EQ(minimal->registration, "open");
  EXPECT_FALSE(minimal->privacy_url || minimal->rules_url || minimal->contact);
  EXPECT_TRUE(minimal->voice_encrypted_default);

  // registration is not checked against a set of known words, so "whatever" is kept.
  const auto full = read_node_info(node_object(
      R"(,"registration":"whatever","privacy_url":null,"rules_url":"r","contact":"c","voice_encrypted_default":false)"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->registration, "whatever");
  EXPECT_FALSE(full->privacy_url);
  EXPECT_EQ(full->rules_url, "r");
  EXPECT_FALSE(full->voice_encrypted_default);

  EXPECT_EQ(fault_of(read_node_info(node_object(R"(,"registration":null)"))), Fault::wrong_kind);
  EXPECT_EQ(fault_of(read_node_info(node_object(R"(,"voice_encrypted_default":null)"))), Fault::wrong_kind);
  // Required means present, not filled in: empty strings are accepted for the five keys.
  const auto empty_name = read_node_info(R"({"server_name":"","name":"","version":"","min_client_version":"","install_url":""})");
  ASSERT_TRUE(empty_name);
  EXPECT_EQ(empty_name->server_name, "");
}

// An array may stop anywhere from the fifth value on, and the rest take their defaults. The order
// is the five required texts, then registration, privacy_url, rules_url, contact and
// voice_encrypted_default.
TEST(WireNodeInfo, ArrayFormMayEndAfterFiveValues) {
  const auto five = read_node_info(R"(["s","n","v","m","i"])");
  ASSERT_TRUE(five) << five.error().text();
  EXPECT_EQ(five->registration, "open");
  EXPECT_TRUE(five->voice_encrypted_default);
  const auto six = read_node_info(R"(["s","n","v","m","i","closed"])");
  ASSERT_TRUE(six);
  EXPECT_EQ(six->registration, "closed");
  EXPECT_FALSE(six->contact);
  // With all ten values written, the nulls at places seven and nine keep "r" on rules_url and
  // false on voice_encrypted_default.
  const auto ten = read_node_info(R"(["s","n","v","m","i","invite",null,"r",null,false])");
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->rules_url, "r");
  EXPECT_FALSE(ten->voice_encrypted_default);
  EXPECT_EQ(fault_text(read_node_info(R"(["s","n","v","m"])")),
            "invalid length 4, expected struct NodeInfo with 10 elements");
  // Ending the array after five values gives "open", but a null in sixth place is a value of the
  // wrong kind.
  EXPECT_EQ(fault_of(read_node_info(R"(["s","n","v","m","i",null])")), Fault::wrong_kind);
  // The eleventh value is refused, whereas an unknown key in an object would be skipped.
  EXPECT_EQ(fault_of(read_node_info(R"(["s","n","v","m","i","open",null,null,null,true,1])")),
            Fault::trailing_characters);
}

TEST(WireIdentity, Replies) {
  // Keys may come in a different order, and an unknown key is skipped even when its value is an
  // array.
  const auto challenge = read_login_challenge(with_uuid(R"({"nonce":"bm9uY2E=","extra":[1],"challenge_id":U})"));
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->challenge_id, testing::test_uuid());
  EXPECT_EQ(challenge->nonce, "bm9uY2E=");
  // The id is parsed during the read, so a malformed one fails here and not at some later use.
  EXPECT_EQ(fault_of(read_login_challenge(R"({"challenge_id":"x","nonce":"n"})")), Fault::not_a_uuid);
  EXPECT_EQ(fault_text(read_login_token(R"({"token":"t"})")), "missing field `user_id`");
  EXPECT_EQ(fault_text(read_login_token(R"(["t"])")), "invalid length 1, expected struct Resp with 2 elements");
  EXPECT_EQ(read_login_token(with_uuid(R"(["t",U])"))->token, "t");
  EXPECT_EQ(read_token(R"(["t2"])")->token, "t2");
  EXPECT_EQ(fault_text(read_token("[]")), "invalid length 0, expected struct Resp with 1 element");
  EXPECT_EQ(read_oprf_evaluated(R"({"evaluated":"ZQ=="})")->evaluated, "ZQ==");
  EXPECT_EQ(read_identity_pubkey(R"({"identity_pubkey":"cGs="})")->identity_pubkey, "cGs=");
  EXPECT_FALSE(read_identity_exists(R"({"exists":false})")->exists);
  // The text "true" is not converted to a boolean.
  EXPECT_EQ(fault_of(read_identity_exists(R"({"exists":"true"})")), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_identity_exists("5")), "invalid type: integer, expected struct Resp");
}

TEST(WireDevices, MyDevices) {
  // stale is the sixth field and falls back to false. The object and the five-value array leave it
  // out, and the six-value array sets it.
  const auto devices = read_my_devices(with_uuid(
      R"([{"id":U,"name":"laptop","created_at":"c","last_seen_at":"not a time","revoked":false},)"
      R"([U,"phone","c","l",true],[U,"tablet","c","l",false,true]])"));
  ASSERT_TRUE(devices) << devices.error().text();
  ASSERT_EQ(devices->size(), 3u);
  // Times stay plain text and are not parsed, so an unreadable one does not cost the user the
  // device list.
  EXPECT_EQ((*devices)[0].last_seen_at, "not a time");
  EXPECT_FALSE((*devices)[0].stale);
  EXPECT_TRUE((*devices)[1].revoked);
  EXPECT_FALSE((*devices)[1].stale);
  EXPECT_TRUE((*devices)[2].stale);
  EXPECT_TRUE(read_my_devices("[]")->empty());

  // Leaves out revoked and stale, the two fields that the next three cases vary. The later case
  // without last_seen_at therefore writes its object in full.
  const std::string base = R"("id":U,"name":"n","created_at":"c","last_seen_at":"l")";
  EXPECT_EQ(fault_of(read_my_devices(with_uuid("[{" + base + R"(,"revoked":false,"stale":null}])"))), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_my_devices(with_uuid("[{" + base + "}]"))), "missing field `revoked`");
  // The number 0 is not accepted as false.
  EXPECT_EQ(fault_of(read_my_devices(with_uuid("[{" + base + R"(,"revoked":0}])"))), Fault::wrong_kind);
  // Five values would do, since stale has a default; four leave out revoked, and the message still
  // counts all six fields.
  EXPECT_EQ(fault_text(read_my_devices(with_uuid(R"([[U,"n","c","l"]])"))),
            "invalid length 4, expected struct MyDevice with 6 elements");
  EXPECT_EQ(fault_text(read_my_devices(with_uuid(R"([{"id":U,"name":"n","created_at":"c","revoked":true}])"))),
            "missing field `last_seen_at`");
  // The fault names the record type expected for the element, but not the element's position in
  // the list.
  EXPECT_EQ(fault_text(read_my_devices("[5]")), "invalid type: integer, expected struct MyDevice");
}

TEST(WireDevices, UserDevices) {
  const auto entries = read_user_devices(with_uuid(R"([{"id":U,"signature_pubkey":"not base64!","cert":""}])"));
  ASSERT_TRUE(entries);
  // The key is handed on as text without decoding, so a successful read says nothing about whether
  // it is valid base64.
  EXPECT_EQ((*entries)[0].signature_pubkey, "not base64!");
  // An empty cert is a value and passes, while a missing or null cert is a fault.
  EXPECT_EQ((*entries)[0].cert, "");
  EXPECT_TRUE(read_user_devices("[]")->empty());
  EXPECT_EQ(fault_text(read_user_devices(with_uuid(R"([{"id":U,"signature_pubkey":"k"}])"))), "missing field `cert`");
  EXPECT_EQ(fault_of(read_user_devices(with_uuid(R"([{"id":U,"signature_pubkey":"k","cert":null}])"))),
            Fault::wrong_kind);
  // The first entry is fine, but the bad id in the second fails the whole list, so there is no
  // partial result.
  EXPECT_EQ(fault_of(read_user_devices(with_uuid(R"([[U,"k","c"],{"id":"1","signature_pubkey":"k","cert":"c"}])"))),
            Fault::not_a_uuid);
  EXPECT_EQ(fault_text(read_user_devices(with_uuid(R"([[U,"k"]])"))), "invalid length 2, expected struct Raw with 3 elements");
}

}  // namespace
}  // namespace tirna::core::wire_tests
