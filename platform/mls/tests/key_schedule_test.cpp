#include "tirna/platform/mls/key_schedule.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tirna::platform::mls {
namespace {

using testing::unhex;

// The published PSK vectors hold external PSKs only; the resumption form is checked byte by byte.
TEST(PreSharedKeyId, ResumptionEncodingAndRefusals) {
  PreSharedKeyId id;
  id.type = PskType::resumption;
  id.usage = ResumptionPskUsage::branch;
  id.psk_group_id = Bytes{0xaa};
  id.psk_epoch = 5;
  id.psk_nonce = Bytes{0xbb};
  Writer w;
  id.write(w);
  EXPECT_EQ(w.bytes(), unhex("020301aa000000000000000501bb"));
  auto back = decode(w.bytes(), PreSharedKeyId::read);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, id);

  EXPECT_FALSE(decode(unhex("0301aa01bb"), PreSharedKeyId::read)) << "unknown PSK type";
  EXPECT_FALSE(decode(unhex("020001aa000000000000000501bb"), PreSharedKeyId::read)) << "unknown usage";

  // The PSK's identity enters the secret: the same key under another id gives another secret.
  const SecretBytes psk(32, 7);
  PreSharedKeyId external;
  external.psk_id = Bytes{0xaa};
  external.psk_nonce = Bytes{0xbb};
  const auto suite = *CipherSuite::find(suite_aes128gcm);
  const PskWithSecret as_resumption[] = {{id, psk}};
  const PskWithSecret as_external[] = {{external, psk}};
  EXPECT_NE(testing::plain(*derive_psk_secret(suite, as_resumption)),
            testing::plain(*derive_psk_secret(suite, as_external)));
}

}  // namespace
}  // namespace tirna::platform::mls
