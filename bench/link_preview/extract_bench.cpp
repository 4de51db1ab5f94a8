// Metadata extraction on a page of the fetcher's full size (512 KiB): the card's tags at the
// top, then a long body of ordinary markup with references, as large pages are.
#include <benchmark/benchmark.h>

#include <string>

#include "tirna/link_preview/extract.hpp"
#include "tirna/link_preview/fetch.hpp"

namespace {

std::string full_size_page() {
  std::string page =
      "<!DOCTYPE html><html><head><META charset=\"utf-8\"><title>A page &amp; its title</title>"
      "<meta property=\"og:title\" content=\"Card title &mdash; with a reference\">"
      "<meta property=\"og:description\" content=\"A description that runs for a while, "
      "long enough to be collapsed and cut at its limit of three hundred characters.\">"
      "<meta property=\"og:image\" content=\"/images/card.png\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"></head><body>";
  const std::string block =
      "<div class=\"entry\"><p>Text with &laquo;quotes&raquo; &#8212; and <a href=\"/x\">links</a>.</p>"
      "<meta itemprop=\"position\" content=\"1\"></div>\n";
  while (page.size() + block.size() < tirna::link_preview::kPageLimit) page += block;
  page.resize(tirna::link_preview::kPageLimit, ' ');
  return page;
}

void BM_ExtractPreview512KiB(benchmark::State& state) {
  const std::string page = full_size_page();
  for (auto _ : state) {
    auto meta = tirna::link_preview::extract_preview(page, "https://www.site.example/articles/1");
    benchmark::DoNotOptimize(meta);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ExtractPreview512KiB);

}  // namespace
