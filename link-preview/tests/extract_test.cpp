/*
 * Tests preview extraction and the text helpers behind it. A table of small pages runs through one
 * parameterised test that compares each slot of the result, while separate tests cover long
 * titles, pages without a title and the site name. The entity, white space, truncation and link
 * helpers are called directly with pairs of input and expected output.
 */
#include <gtest/gtest.h>

#include <string>

#include "tirna/link_preview/extract.hpp"

namespace lp = tirna::link_preview;

namespace {

// One page and the preview expected from it. The name becomes part of the test's name, so it must
// be unique and use only letters, digits and underscores.
struct PageCase {
  const char* name;
  std::string page;
  std::string title;
  std::string description;
  std::string site;
  std::optional<std::string> image_url;
};

// Relative pictures resolve against this address, and it yields the "site.example" expected where
// a page names no site of its own.
constexpr const char* page_address = "https://www.site.example/x/y";

class ExtractPage : public testing::TestWithParam<PageCase> {};

TEST_P(ExtractPage, FillsEverySlot) {
  const PageCase& c = GetParam();
  const auto meta = lp::extract_preview(c.page, page_address);
  // Stops the test when there is no preview, as the lines below dereference it.
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->title, c.title);
  EXPECT_EQ(meta->description, c.description);
  EXPECT_EQ(meta->site, c.site);
  EXPECT_EQ(meta->image_url, c.image_url);
}

// An empty last field means that no picture is expected. Where several tags could fill a slot, the
// expected value shows which one wins. The two titles share a slot, so the first usable one in the
// page is taken; a card description beats a plain one even when it comes later. Pictures differ
// from titles: blank titles are passed over, but an ftp picture ends the search although a usable
// one follows. In property_before_name the description stays empty, because the tag's property is
// read in preference to its name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractPage,
    testing::Values(
        PageCase{"capitals", R"(<META PROPERTY="OG:TITLE" CONTENT="Big Title">)", "Big Title", "", "site.example", {}},
        PageCase{"property_before_name",
                 R"(<meta property="og:title" name="twitter:title" content="P"><meta property="x" name="description" content="D"><title>T</title>)",
                 "P", "", "site.example", {}},
        PageCase{"first_og_title_wins", R"(<meta property="og:title" content="One"><meta property="og:title" content="Two">)",
                 "One", "", "site.example", {}},
        PageCase{"blank_content_skipped",
                 R"(<meta property="og:title" content="   "><meta property="og:title" content="&nbsp;"><meta property="og:title" content="Third">)",
                 "Third", "", "site.example", {}},
        PageCase{"blank_card_title_falls_back_to_element", R"(<meta property="og:title" content=" "><title> Element </title>)",
                 "Element", "", "site.example", {}},
        PageCase{"twitter_title_shares_slot", R"(<meta name="twitter:title" content="Tw"><meta property="og:title" content="Og">)",
                 "Tw", "", "site.example", {}},
        PageCase{"card_description_beats_plain",
                 R"(<meta name="description" content="plain"><meta name="twitter:description" content="card"><title>T</title>)",
                 "T", "card", "site.example", {}},
        PageCase{"plain_description_alone", R"(<meta name="description" content="  a   b  "><title>T</title>)", "T", "a b",
                 "site.example", {}},
        PageCase{"unquoted_value_stops_at_space", R"(<meta property=og:title content=Hello world>)", "Hello", "",
                 "site.example", {}},
        PageCase{"single_quotes_hold_double", R"(<meta property='og:title' content='Say "hi"'>)", "Say \"hi\"", "",
                 "site.example", {}},
        PageCase{"missing_closing_quote_runs_to_tag_end", R"(<meta property="og:title" content="Open end>)", "Open end",
                 "", "site.example", {}},
        PageCase{"title_decoded_once", "<title>A &amp;amp; B</title>", "A &amp; B", "", "site.example", {}},
        PageCase{"site_name_slot", R"(<meta property="og:site_name" content=" My  Site "><title>T</title>)", "T", "",
                 "My Site", {}},
        PageCase{"relative_picture", R"(<title>T</title><meta property="og:image" content=" /img/a.png ">)", "T", "",
                 "site.example", "https://www.site.example/img/a.png"},
        PageCase{"scheme_relative_picture", R"(<title>T</title><meta name="twitter:image" content="//cdn.example/a.png">)",
                 "T", "", "site.example", "https://cdn.example/a.png"},
        PageCase{"picture_dot_segments_and_idna",
                 R"(<title>T</title><meta property="og:image:url" content="HTTP://Bücher.EXAMPLE:80/a/../b/./c.png">)", "T",
                 "", "site.example", "http://xn--bcher-kva.example/b/c.png"},
        PageCase{"data_picture_refused", R"(<title>T</title><meta property="og:image" content="data:image/png;base64,AAAA">)",
                 "T", "", "site.example", {}},
        PageCase{"first_unusable_picture_ends_search",
                 R"(<title>T</title><meta property="og:image" content="ftp://x/a.png"><meta property="og:image" content="/b.png">)",
                 "T", "", "site.example", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Titles are limited to 200 characters. One of 250 keeps 199 and gets the ellipsis as its 200th,
// while one of exactly 200 stays whole.
TEST(ExtractPreview, TitleCutOnCharacterBoundary) {
  const std::string long_title(250, 'x');
  auto meta = lp::extract_preview("<title>" + long_title + "</title>", page_address);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->title, std::string(199, 'x') + "\u2026");

  const std::string exact(200, 'y');
  meta = lp::extract_preview("<title>" + exact + "</title>", page_address);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->title, exact);

  // 250 two-byte letters: the cut falls between characters, never inside one.
  std::string cyrillic;
  // Each letter takes two bytes in UTF-8, hence the 199 * 2 bytes expected below. A limit counted
  // in bytes would cut far earlier.
  for (int i = 0; i < 250; ++i) cyrillic += "\u0436";
  meta = lp::extract_preview("<title>" + cyrillic + "</title>", page_address);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->title, cyrillic.substr(0, 199 * 2) + "\u2026");
}

// Three ways to have no title: only white space, an element that is not closed, and a description
// alone. Each gives no preview at all, not one with an empty title.
TEST(ExtractPreview, NoUsableTitleGivesNone) {
  EXPECT_FALSE(lp::extract_preview("<title> \n\t </title>", page_address));
  EXPECT_FALSE(lp::extract_preview("<title>unclosed", page_address));
  EXPECT_FALSE(lp::extract_preview(R"(<meta name="description" content="only a description">)", page_address));
}

TEST(ExtractPreview, SiteFromPageAddress) {
  auto meta = lp::extract_preview("<title>T</title>", "https://www.www.site.example/x");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->site, "site.example");

  // A page address that cannot be parsed leaves the site empty but does not prevent the preview.
  meta = lp::extract_preview(R"(<title>T</title><meta property="og:image" content="https://cdn.example/a.png">)",
                             "not an address");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->site, "");
  EXPECT_EQ(meta->image_url, "https://cdn.example/a.png");  // absolute addresses need no base
}

// References that name no valid character stay as written: 0xD800 is a surrogate, and 1114112 is
// 0x110000, one past the last code point. Names are case-sensitive, so "&AMP;" stays too. Decoded
// output is not read again, which is why "&amp;lt;" gives "&lt;" and not "<".
TEST(DecodeHtmlEntities, ReplacesKnownReferencesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"&#65;&#x41;&#X41;", "AAA"},
      {"&lt;&gt;&amp;&quot;&apos;&#39;", "<>&\"''"},
      {"a&nbsp;b&ndash;&mdash;&laquo;&raquo;", "a b\u2013\u2014\u00AB\u00BB"},
      {"&#x1F600;", "\U0001F600"},
      {"&#xD800; &#1114112; &foo; &AMP; & b &; &#; &#x;", "&#xD800; &#1114112; &foo; &AMP; & b &; &#; &#x;"},
      {"&#12a;", "&#12a;"},
      {"&#x0000000041;", "&#x0000000041;"},  // name of 12 characters: no ";" among the next 11
      {"&#000000065;", "A"},                 // name of 10 characters
      {"&amp;lt;", "&lt;"},
      {"&&amp;", "&&"},
      {"tail &amp", "tail &amp"},
  };
  // Streaming the input into the message shows which pair failed.
  for (const auto& [input, expected] : cases) EXPECT_EQ(lp::decode_html_entities(input), expected) << input;
}

// White space here goes beyond ASCII: the no-break, em and ideographic spaces and the line
// separator all count.
TEST(CollapseWhitespace, JoinsPiecesWithSingleSpaces) {
  EXPECT_EQ(lp::collapse_whitespace("  a \t\n b\u00A0\u2003c\u3000 "), "a b c");
  EXPECT_EQ(lp::collapse_whitespace(" \u2028 "), "");
}

// The letters are two bytes each, so these cases fail if bytes are counted. Three fit a limit of
// 3; with four, two remain before the ellipsis.
TEST(TruncateWithEllipsis, CountsCharacters) {
  EXPECT_EQ(lp::truncate_with_ellipsis("\u00E9\u00E9\u00E9", 3), "\u00E9\u00E9\u00E9");
  EXPECT_EQ(lp::truncate_with_ellipsis("\u00E9\u00E9\u00E9\u00E9", 3), "\u00E9\u00E9\u2026");
  EXPECT_EQ(lp::truncate_with_ellipsis("", 3), "");
}

// Quotes, angle brackets, guillemets and a no-break space end a link, and closing punctuation such
// as ")," is not part of it. The scheme is matched in lower case only, so the link in capitals is
// not found.
TEST(FindFirstLink, Cases) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"see http://a.example/1 and https://b.example/2", "http://a.example/1"},
      {"(https://a.example/x), next", "https://a.example/x"},
      {"<a href=\"https://a.example/q\">", "https://a.example/q"},
      {"https://a.example/p<b>", "https://a.example/p"},
      {"\u00ABhttps://a.example/r\u00BB.", "https://a.example/r"},
      {"go https://a.example/s\u00A0now", "https://a.example/s"},
      {"HTTPS://A.EXAMPLE/", std::nullopt},
      {"https://x", "https://x"},
      {"http://x", std::nullopt},
      {"https://.. then https://long.example/", std::nullopt},  // only the first link is tried
      {"no link here", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto link = lp::find_first_link(text);
    // A found link is converted to a string first, so that both sides of the comparison are
    // optional strings and "none" can be compared as well.
    EXPECT_EQ(link ? std::optional<std::string>(*link) : std::nullopt, expected) << text;
  }
}

}  // namespace
