/*
 * Builds a libcurl easy handle from the client's options and one request, and returns it inside
 * the Transfer that owns it. The handle keeps raw pointers into that Transfer (body, lists, error
 * buffer, callback data), so the Transfer must stay where it is for as long as the handle is used.
 * The body and both lists are therefore filled before the options that refer to them are set, and
 * the method comes last because it depends on the body. A failing step returns at once, and the
 * Transfer's destructor frees what was made so far.
 */
#include "prepare.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <cstring>
#include <string_view>

namespace tirna::platform::http {

namespace {

using Transfer = ResponseStream::Transfer;
using common::fail;

// Letters, digits and these marks only: a colon, space, control character or byte above 0x7e in a
// name would change how the header line is read.
bool is_token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Control characters shown as \xNN so an error text stays on one line.
std::string printable(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      // The high half of the byte, then the low: a carriage return (0x0d) gives digits 0 and 13,
      // shown as \x0d. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

common::Result<void> check_header(const Header& header) {
  if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), [](char c) { return is_token_char(c); })) {
    return fail(transport_error("invalid header name \"" + printable(header.name) + "\"", FailureKind::other));
  }
  // CR or LF would start another header line, and NUL would cut the C string given to libcurl. The
  // length 3 is spelled out because a view made from the bare literal would end before the NUL.
  if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    std::string text = "invalid value of header \"" + header.name + "\"";
    // A sensitive value stays out of the error text; the name alone tells which header is meant.
    if (!header.sensitive) text += ": \"" + printable(header.value) + "\"";
    return fail(transport_error(std::move(text), FailureKind::other));
  }
  return {};
}

// libcurl's header syntax: "Name: value", "Name;" for an empty value, "Name:" to drop one of its own.
std::string header_line(const Header& header) {
  if (header.value.empty()) return header.name + ";";
  return header.name + ": " + header.value;
}

// On failure the list stays as it was (and is freed with the transfer).
common::Result<void> append(curl_slist*& list, const std::string& line) {
  // The result goes to a pointer of its own: writing a null straight into `list` would lose the
  // entries already there, and the destructor could not free them.
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (!grown) return fail(transport_error("out of memory", FailureKind::other));
  list = grown;
  return {};
}

common::Result<void> build_header_list(Transfer& transfer, const ClientOptions& options, const Request& request) {
  std::vector<const Header*> headers;
  for (const auto& h : options.default_headers.entries()) {
    // A request's header replaces the client's default of that name instead of being sent beside
    // it. Headers repeated within one list are all kept.
    if (!request.headers.contains(h.name)) headers.push_back(&h);
  }
  for (const auto& h : request.headers.entries()) headers.push_back(&h);
  for (const Header* h : headers) {
    if (auto checked = check_header(*h); !checked) return checked;
    if (auto added = append(transfer.header_list, header_line(*h)); !added) return added;
  }
  auto drop_own = [&](std::string_view name) -> common::Result<void> {
    // A header given by the caller is already in the list and must not be dropped.
    if (request.headers.contains(name) || options.default_headers.contains(name)) return {};
    return append(transfer.header_list, std::string(name) + ":");
  };
  // libcurl would otherwise wait for "100 Continue" on large bodies and label every POST body,
  // an empty one included, as form data.
  if (auto dropped = drop_own("Expect"); !dropped) return dropped;
  return drop_own("Content-Type");
}

// libcurl 7.88 splits a resolve entry at its first colon, so an IPv6 literal cannot be its name.
// It needs none: libcurl connects to a literal host without resolving it, and the socket guard
// below still keeps the connection to the pinned addresses.
bool is_ipv6_literal(const std::string& host) {
  boost::system::error_code not_v6;
  boost::asio::ip::make_address_v6(host, not_v6);
  return !not_v6;
}

std::string resolve_entry(const PinnedHost& pin) {
  std::string entry = pin.host + ":" + std::to_string(pin.port) + ":";
  for (std::size_t i = 0; i < pin.addresses.size(); ++i) {
    if (i > 0) entry += ",";
    const auto& address = pin.addresses[i];
    entry += address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  }
  return entry;
}

// Refuses every connection to an address outside the pinned ones.
curl_socket_t open_pinned_socket(void* user, curlsocktype, curl_sockaddr* target) {
  auto* transfer = static_cast<Transfer*>(user);
  boost::asio::ip::tcp::endpoint endpoint;
  // Keeps the copy below within the endpoint's storage.
  if (target->addrlen > endpoint.capacity()) return CURL_SOCKET_BAD;
  std::memcpy(endpoint.data(), &target->addr, target->addrlen);
  endpoint.resize(target->addrlen);
  const auto& allowed = transfer->allowed_addresses;
  // Only the address is compared, not the port. CURL_SOCKET_BAD makes libcurl give up this address
  // before anything is sent to it.
  if (std::find(allowed.begin(), allowed.end(), endpoint.address()) == allowed.end()) return CURL_SOCKET_BAD;
  return ::socket(target->family, target->socktype | SOCK_CLOEXEC, target->protocol);
}

// curl_easy_setopt is variadic and converts nothing, so T must be the very type the option
// expects: 1L and not 1 for a long, curl_off_t for the _LARGE sizes.
template <class T>
bool set(CURL* easy, CURLoption option, T value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

// The body of an at-most-once request, handed to libcurl piece by piece: with no way to read it
// again from the start, libcurl fails the transfer where it would send the request once more.
std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // With a buffer of 65536, a body of 100000 bytes goes out as 65536, then 34464, then 0, which
  // libcurl takes as the end.
  const std::size_t piece = std::min(size * count, t.request_body.size() - t.body_sent);
  std::memcpy(buffer, t.request_body.data() + t.body_sent, piece);
  t.body_sent += piece;
  return piece;
}

int refuse_seek(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

common::Result<void> set_method(Transfer& t, Method method, bool at_most_once) {
  CURL* e = t.easy;
  // POST, PUT and PATCH send a body even when it is empty, so that the request states a length of
  // 0; the other methods do so only when there are bytes.
  const bool sends_body = !t.request_body.empty() || method == Method::post || method == Method::put ||
                          method == Method::patch;
  bool ok = true;
  if (method == Method::head) ok = set(e, CURLOPT_NOBODY, 1L);
  if (sends_body && at_most_once) {
    ok = ok && set(e, CURLOPT_POST, 1L) &&
         set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request_body.size())) &&
         set(e, CURLOPT_READFUNCTION, &read_body) && set(e, CURLOPT_READDATA, static_cast<void*>(&t)) &&
         set(e, CURLOPT_SEEKFUNCTION, &refuse_seek);
  } else if (sends_body) {
    // libcurl does not copy POSTFIELDS, hence the static. A null pointer there would make it ask
    // the read callback for the body, and an empty body's data() may be null.
    static const char empty = 0;
    ok = ok && set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request_body.size())) &&
         set(e, CURLOPT_POSTFIELDS, t.request_body.empty() ? &empty : reinterpret_cast<const char*>(t.request_body.data()));
  }
  // The body options turn the request into a POST, so other verbs are written over it. GET needs
  // that only with a body; POST and HEAD already have their verb from the options above.
  const char* verb = nullptr;
  switch (method) {
    case Method::get: verb = sends_body ? "GET" : nullptr; break;
    case Method::head: break;
    case Method::post: break;
    case Method::put: verb = "PUT"; break;
    case Method::patch: verb = "PATCH"; break;
    case Method::del: verb = "DELETE"; break;
  }
  if (verb) ok = ok && set(e, CURLOPT_CUSTOMREQUEST, verb);
  if (!ok) return fail(transport_error("the request method could not be set", FailureKind::other));
  return {};
}

}  // namespace

common::Result<std::shared_ptr<Transfer>> prepare_transfer(const ClientOptions& options, Request request,
                                                           std::optional<std::size_t> body_limit) {
  auto transfer = std::make_shared<Transfer>();
  Transfer& t = *transfer;
  t.easy = curl_easy_init();
  if (!t.easy) return fail(transport_error("libcurl could not start a transfer", FailureKind::other));
  // libcurl reads the body from here during the transfer, after `request` is gone.
  t.request_body = std::move(request.body);
  t.body_limit = body_limit;
  t.refusal_body_limit = options.body_limit;
  // Each limit falls back on its own: a request that sets only `head` still gets the client's
  // `connect` and `total`. The head limit is just stored here, not given to libcurl.
  t.head_limit = request.limits.head ? request.limits.head : options.limits.head;
  const auto connect = request.limits.connect ? request.limits.connect : options.limits.connect;
  const auto total = request.limits.total ? request.limits.total : options.limits.total;

  // The handle is given the list's first node, which is null until something is appended, so the
  // list must be complete before CURLOPT_HEADERFUNCTION and its neighbours are set.
  if (auto headers = build_header_list(t, options, request); !headers) return fail(headers.error());
  for (const auto& pin : options.pinned) {
    if (!is_ipv6_literal(pin.host)) {
      if (auto added = append(t.resolve_list, resolve_entry(pin)); !added) return fail(added.error());
    }
    t.allowed_addresses.insert(t.allowed_addresses.end(), pin.addresses.begin(), pin.addresses.end());
  }

  CURL* e = t.easy;
  // The error buffer comes first so that a later option that fails can leave its text there.
  // NOSIGNAL keeps libcurl from using signals, which do not go with threads, and
  // SUPPRESS_CONNECT_HEADERS keeps a proxy's answer to CONNECT away from on_header.
  bool ok = set(e, CURLOPT_ERRORBUFFER, t.error_buffer) && set(e, CURLOPT_URL, request.url.c_str()) &&
            set(e, CURLOPT_PROTOCOLS_STR, "http,https") && set(e, CURLOPT_FOLLOWLOCATION, 0L) &&
            set(e, CURLOPT_NOSIGNAL, 1L) && set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)) &&
            set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && set(e, CURLOPT_HTTPHEADER, t.header_list) &&
            set(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header) && set(e, CURLOPT_HEADERDATA, &t) &&
            set(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body) && set(e, CURLOPT_WRITEDATA, &t);
  // libcurl reads 0 as "no limit"; a limit of 0 means "at once".
  auto as_curl_ms = [](std::chrono::milliseconds limit) { return std::max<long>(1, static_cast<long>(limit.count())); };
  if (connect) ok = ok && set(e, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(*connect));
  if (total) ok = ok && set(e, CURLOPT_TIMEOUT_MS, as_curl_ms(*total));
  switch (options.proxy.mode) {
    case Proxy::Mode::none: ok = ok && set(e, CURLOPT_PROXY, ""); break;
    // With the option left unset, libcurl looks for a proxy in variables such as http_proxy.
    case Proxy::Mode::environment: break;
    case Proxy::Mode::url: ok = ok && set(e, CURLOPT_PROXY, options.proxy.url.c_str()); break;
  }
  // Without pins the allowed list is empty and the guard would refuse every address, so it is
  // installed only when there are some.
  if (!options.pinned.empty()) {
    ok = ok && set(e, CURLOPT_RESOLVE, t.resolve_list) && set(e, CURLOPT_OPENSOCKETFUNCTION, &open_pinned_socket) &&
         set(e, CURLOPT_OPENSOCKETDATA, &t);
  }
  if (!ok) return fail(transport_error(t.error_buffer[0] ? t.error_buffer : "the request could not be set up", FailureKind::other));
  if (auto method = set_method(t, request.method, request.at_most_once); !method) return fail(method.error());
  return transfer;
}

}  // namespace tirna::platform::http
