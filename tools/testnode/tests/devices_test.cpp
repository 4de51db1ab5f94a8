// Devices with their certificates, revocation, and one-time key packages.

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;

// Drives the node's device and key package routes over HTTP with accounts that sign_up has already
// given one registered device. A device enters through a certificate, stays usable until it is
// deleted, and holds a queue of packages that claims by other accounts use up. The tests build on
// that order: devices first, then publish for a device, then claim by username. Refusals are told
// apart by error code, or by a plain 404 where the device is not the caller's.
class Devices : public NodeTest {
 protected:
  Got publish(const Account& account, const common::Uuid& device, const std::string& package) {
    return post("/v1/key_packages", {{"device_id", str(device)}, {"key_package_bytes", b64(common::as_bytes(package))}},
                account.token);
  }
  // Claiming consumes: repeating the same call gives a different answer, so the order of claims in
  // a test matters.
  Got claim(const Account& by, const std::string& name) {
    return post("/v1/key_packages/claim_all", {{"username", name}}, by.token);
  }
};

TEST_F(Devices, ACertificateMustBindTheKeyToTheAccountsAddress) {
  Account alice = sign_up("alice");
  Account bob = sign_up("bob");
  const auto device = common::Uuid::random_v4();
  Keys key;
  // Well signed, but by bob for alice's address, or by alice for another address.
  json by_bob = device_body(alice, device, key);
  // Swapping in just the certificate keeps the id and key as alice's valid request has them, so
  // the signer alone is at fault.
  by_bob["cert"] = device_body(bob, device, key)["cert"];
  EXPECT_EQ(post("/v1/devices", by_bob, alice.token).code(), "bad_cert");
  // Mallory shares alice's identity key, so the signature verifies; what differs is the address it
  // covers.
  Account mallory{.name = "mallory", .identity = alice.identity};
  EXPECT_EQ(post("/v1/devices", device_body(mallory, device, key), alice.token).code(), "bad_cert");
  EXPECT_EQ(post("/v1/devices", device_body(alice, device, key), alice.token).status, 204);

  const Got listed = get("/v1/users/alice/devices", bob.token);
  ASSERT_EQ(listed.status, 200);
  // The device from sign_up comes first and the new one second; the two refused posts added
  // nothing.
  ASSERT_EQ(listed.value().size(), 2u);
  EXPECT_EQ(listed.value()[1]["id"], str(device));
  EXPECT_EQ(unb64(listed.value()[1]["signature_pubkey"]), common::Bytes(key.public_key.begin(), key.public_key.end()));
  EXPECT_EQ(get("/v1/users/" + str(alice.id) + "/devices", bob.token).value(), listed.value());
  EXPECT_EQ(get("/v1/users/nobody/devices", bob.token).status, 404);
}

TEST_F(Devices, RevokedAndForeignDeviceIdsAreRefused) {
  Account alice = sign_up("alice");
  Account bob = sign_up("bob");
  EXPECT_EQ(post("/v1/devices", device_body(alice, bob.device, Keys{}), alice.token).code(), "device_conflict");
  EXPECT_EQ(del("/v1/devices/" + str(bob.device), alice.token).status, 404);

  EXPECT_EQ(del("/v1/devices/" + str(alice.device), alice.token).status, 204);
  // Key and certificate are the ones accepted before, so the refusal comes from the revoked id
  // itself.
  const Got again = post("/v1/devices", device_body(alice, alice.device, alice.device_keys), alice.token);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.code(), "device_revoked");
  EXPECT_EQ(publish(alice, alice.device, "kp").code(), "device_revoked");
  EXPECT_EQ(get("/v1/conversations/pending_welcomes?device_id=" + str(alice.device), alice.token).code(), "device_revoked");

  const Got mine = get("/v1/devices", alice.token);
  // The owner still sees the revoked device, flagged, while other users get an empty list.
  ASSERT_EQ(mine.value().size(), 1u);
  EXPECT_EQ(mine.value()[0]["revoked"], true);
  EXPECT_EQ(mine.value()[0]["name"], "test box");
  EXPECT_EQ(get("/v1/users/alice/devices", bob.token).value(), json::array());
}

TEST_F(Devices, KeyPackagesAreHandedOutOncePerDevice) {
  Account alice = sign_up("alice");
  Account bob = sign_up("bob");
  const auto second = common::Uuid::random_v4();
  ASSERT_EQ(post("/v1/devices", device_body(bob, second, Keys{}), bob.token).status, 204);
  EXPECT_EQ(publish(bob, bob.device, "b1-first").status, 204);
  EXPECT_EQ(publish(bob, bob.device, "b1-second").status, 204);
  EXPECT_EQ(publish(bob, second, "b2-only").status, 204);
  EXPECT_EQ(publish(alice, bob.device, "not mine").status, 404);

  const json first = claim(alice, "bob").value()["key_packages"];
  // One package per device: b1-first and b2-only go out, which leaves b1-second for the next
  // claim.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]["device_id"], str(bob.device));
  EXPECT_EQ(unb64(first[0]["key_package_bytes"]), bytes_of("b1-first"));
  EXPECT_EQ(first[1]["device_id"], str(second));

  const json next = claim(alice, "bob").value()["key_packages"];
  // A device that has run out is left out of the answer; the claim fails once no device has a
  // package left.
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(unb64(next[0]["key_package_bytes"]), bytes_of("b1-second"));

  const Got empty = claim(alice, "bob");
  EXPECT_EQ(empty.status, 409);
  EXPECT_EQ(empty.code(), "no_key_packages");
  // The own account's claim is never refused: a lone device has nothing to add.
  const Got own = claim(alice, "alice");
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.value()["key_packages"], json::array());
  EXPECT_EQ(claim(alice, "nobody").status, 404);
}

TEST_F(Devices, ANewSignatureKeyDropsThePackagesMadeForTheOldOne) {
  Account alice = sign_up("alice");
  Account bob = sign_up("bob");
  ASSERT_EQ(publish(bob, bob.device, "old").status, 204);
  // The id is already bob's, so the post replaces the device's key instead of ending in
  // device_conflict.
  ASSERT_EQ(post("/v1/devices", device_body(bob, bob.device, Keys{}), bob.token).status, 204);
  EXPECT_EQ(claim(alice, "bob").code(), "no_key_packages");
}

}  // namespace
}  // namespace tirna::testnode
