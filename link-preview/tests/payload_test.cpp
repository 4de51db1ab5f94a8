#include <gtest/gtest.h>

#include <string>

#include "tirna/link_preview/payload.hpp"

namespace lp = tirna::link_preview;

namespace {

lp::Preview card_with_picture() {
  return lp::Preview{"https://a.example/x", "Title \"q\" \\ /", "Desc\n\t\x1f", "Site \u00E9",
                     lp::PreviewImage{"image/png", "iVBORw0KGgo="}};
}

TEST(PreviewPayload, EncodesCompactlyInFixedOrder) {
  const auto marker = lp::new_preview_payload(-7, card_with_picture());
  EXPECT_EQ(marker.kind, "tirna.preview.v1");
  EXPECT_EQ(lp::encode_preview_payload(marker),
            R"({"kind":"tirna.preview.v1","message_id":-7,"url":"https://a.example/x","title":"Title \"q\" \\ /",)"
            R"("description":"Desc\n\t\u001f","site":"Site )"
            "\u00E9"
            R"(","image":{"mime":"image/png","data":"iVBORw0KGgo="}})");

  const auto bare = lp::new_preview_payload(42, lp::Preview{"u", "t", "", "", std::nullopt});
  EXPECT_EQ(lp::encode_preview_payload(bare), R"({"kind":"tirna.preview.v1","message_id":42,"url":"u","title":"t"})");
}

TEST(PreviewPayload, RoundTrips) {
  const lp::PreviewMarker cards[] = {
      lp::new_preview_payload(-7, card_with_picture()),
      lp::new_preview_payload(INT64_MIN, lp::Preview{"u", "t", "", "", std::nullopt}),
      lp::new_preview_payload(INT64_MAX,
                              lp::Preview{"u", "t", "", "", lp::PreviewImage{"image/jpeg", std::string(204'800, 'A')}}),
  };
  for (const auto& marker : cards) {
    const std::string text = lp::encode_preview_payload(marker);
    EXPECT_EQ(lp::decode_preview_payload(text), marker) << text.substr(0, 120);
  }
}

TEST(PreviewPayload, ReadsAcceptedForms) {
  const auto decoded = lp::decode_preview_payload(
      "  {\"title\":\"t\",\"extra\":[{\"deep\":null}],\"url\":\"u\",\"message_id\":-1,"
      "\"kind\":\"tirna.preview.v1\",\"other\":null,\"image\":null}\r\n\t ");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->message_id, -1);
  EXPECT_EQ(decoded->preview.url, "u");
  EXPECT_EQ(decoded->preview.description, "");
  EXPECT_EQ(decoded->preview.site, "");
  EXPECT_FALSE(decoded->preview.image);

  const auto pair = lp::decode_preview_payload(
      R"({"kind":"tirna.preview.v1","message_id":1,"url":"u","title":"t","image":["image/gif","R0lG"]})");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->preview.image, (lp::PreviewImage{"image/gif", "R0lG"}));

  const auto image_extra = lp::decode_preview_payload(
      R"({"kind":"tirna.preview.v1","message_id":1,"url":"u","title":"t","image":{"x":1,"data":"d","mime":"m"}})");
  ASSERT_TRUE(image_extra);
  EXPECT_EQ(image_extra->preview.image, (lp::PreviewImage{"m", "d"}));

  // An unknown key's value is skipped at any depth.
  const std::string deep_unknown = R"({"kind":"tirna.preview.v1","message_id":1,"url":"u","title":"t","x":)" +
                                   std::string(500, '[') + std::string(500, ']') + "}";
  EXPECT_TRUE(lp::decode_preview_payload(deep_unknown));
}

TEST(PreviewPayload, RefusesEverythingElse) {
  const std::string head = R"({"kind":"tirna.preview.v1","message_id":1,"url":"u")";
  const std::string refused[] = {
      "I saw tirna.preview.v1 in the docs",
      "tirna.preview.v",
      R"({"kind":"tirna.other.v1","message_id":1,"url":"tirna.preview.v1","title":"t"})",
      head + R"(,"title":""})",
      head + "}",
      head + R"(,"title":"t","image":{"mime":"image/png"}})",
      head + R"(,"title":"t","image":["image/png"]})",
      head + R"(,"title":"t","image":["image/png","d","x"]})",
      head + R"(,"title":"t","image":"data"})",
      head + R"(,"title":"t","description":null})",
      head + R"(,"title":"t","url":"again"})",
      head + R"(,"title":"t"}{})",
      head + R"(,"title":"t"},)",
      R"({"kind":"tirna.preview.v1","message_id":"42","url":"u","title":"t"})",
      R"({"kind":"tirna.preview.v1","message_id":42.0,"url":"u","title":"t"})",
      R"({"kind":"tirna.preview.v1","message_id":9223372036854775808,"url":"u","title":"t"})",
      R"(["tirna.preview.v1",1,"u","t"])",
      "\xEF\xBB\xBF" + head + R"(,"title":"t"})",
  };
  for (const std::string& text : refused) EXPECT_FALSE(lp::decode_preview_payload(text)) << text;
}

}  // namespace
