/*
 * Runs one blocking libcurl transfer in fetch and hands the body, piece by piece, to a Sink whose
 * write function fills a file or a string. The Sink reaches on_body as libcurl's user pointer,
 * counts the bytes and records whether the limit was passed, so fetch can tell an oversized body
 * from other failures. After an error, download_to_file leaves the file with whatever had been
 * written.
 */
#include "download.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace tirna::platform::desktop::detail {
namespace {

struct Sink {
  std::function<bool(std::string_view)> write;
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  bool too_large = false;
};

// Returning fewer bytes than were offered makes libcurl end the transfer. With a limit of 10,
// pieces of 6 and 5 raise the count to 11, so the second is refused before any of it is written; a
// body of exactly 10 passes.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  sink->received += bytes;
  if (sink->received > sink->limit) {
    sink->too_large = true;
    return 0;
  }
  return sink->write(std::string_view(data, bytes)) ? bytes : 0;
}

common::Result<void> fetch(const std::string& address, Sink& sink) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return common::fail("libcurl could not start a transfer");
  CURL* e = curl.get();
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server: under 1 byte a second for a minute ends the transfer.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  // Stops early when the server announces a larger size; on_body covers bodies whose length is not
  // announced.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  if (const char* file = std::getenv("SSL_CERT_FILE")) curl_easy_setopt(e, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR")) curl_easy_setopt(e, CURLOPT_CAPATH, dir);
  const CURLcode code = curl_easy_perform(e);
  // Tested before the general case, because a stop by on_body comes back as a mere write error.
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return common::fail("more than " + std::to_string(sink.limit) + " bytes");
  }
  if (code != CURLE_OK) return common::fail(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // To libcurl a 404 is a completed transfer, so the status needs its own check; by then the
  // reply's body has already gone to the sink.
  if (status != 200) return common::fail("HTTP " + std::to_string(status));
  return {};
}

}  // namespace

common::Result<void> download_to_file(const std::string& address, const std::filesystem::path& file,
                                      std::uint64_t limit) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return common::fail(file.string());
  Sink sink{[&](std::string_view bytes) { return static_cast<bool>(out.write(bytes.data(), bytes.size())); }, limit};
  auto fetched = fetch(address, sink);
  // Closing flushes the buffer, so a full disk may show only now. The stream is therefore checked
  // afterwards, and an error from fetch takes precedence.
  out.close();
  if (fetched && !out) return common::fail(file.string());
  return fetched;
}

common::Result<std::string> download_text(const std::string& address, std::uint64_t limit) {
  std::string text;
  Sink sink{[&](std::string_view bytes) {
              text.append(bytes);
              return true;
            },
            limit};
  if (auto fetched = fetch(address, sink); !fetched) return common::fail(fetched.error());
  return text;
}

}  // namespace tirna::platform::desktop::detail
