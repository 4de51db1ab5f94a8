// The strict record reader against nlohmann's own parser, on a 1000-message fetch reply.

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tirna/common/json/value.hpp"
#include "tirna/core/wire/messages.hpp"

namespace {

const std::string& message_list() {
  // Built on the first call and then shared. Each benchmark fetches it before its loop, so
  // building is not timed and all three parse the same bytes.
  static const std::string body = [] {
    std::string ciphertext;
    for (int i = 0; i < 48; ++i) ciphertext += "QUJDRA==";
    // 48 pieces of 8 characters make 384; dropping the final two leaves 382.
    ciphertext.resize(ciphertext.size() - 2);
    std::string text = "[";
    for (int i = 0; i < 1000; ++i) {
      if (i > 0) text += ',';
      // Ids run from 1000000 to 1000999, all seven digits, so every record has the same length.
      text += R"({"id":)" + std::to_string(1000000 + i) +
              R"(,"sender_user_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","ciphertext":")" + ciphertext +
              R"(","created_at":"2024-05-01T12:34:56.789Z"})";
    }
    return text + "]";
  }();
  return body;
}

void BM_StrictRawMessages(benchmark::State& state) {
  const std::string& body = message_list();
  for (auto _ : state) {
    auto messages = tirna::core::read_raw_messages(body);
    // The count is checked too, so a reader that returned early with fewer records would not pass
    // as a fast one.
    if (!messages || messages->size() != 1000) state.SkipWithError("reading failed");
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_StrictRawMessages);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& body = message_list();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_NlohmannParse);

// Builds a generic value with the strict parser, which separates the cost of parsing from that of
// filling message records.
void BM_StrictGenericValue(benchmark::State& state) {
  const std::string& body = message_list();
  for (auto _ : state) {
    auto value = tirna::common::json::json_value_from_str(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_StrictGenericValue);

}  // namespace
