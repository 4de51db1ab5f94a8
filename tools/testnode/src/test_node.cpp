/*
 * Runs a node inside the test process and gives the test handles to steer and watch it. The Impl
 * constructor fills in the key, the state and the routes before it opens the listener, and both
 * kinds of stream end in the same serve_requests call. TestNode's methods then work from the
 * test's side on what Impl holds: impl_->mutex guards the request log, canned replies and hold
 * counters, while state.mutex guards accounts, tokens and servers. One condition variable,
 * stopped, carries shutdown, arrivals and releases alike, so its waits test a predicate and its
 * signals use notify_all.
 */
#include "tirna/testnode/test_node.hpp"

#include <sodium.h>

#include <algorithm>

#include "core.hpp"
#include "routes.hpp"
#include "rules.hpp"
#include "session.hpp"
#include "tirna/platform/oprf/oprf.hpp"

namespace tirna::testnode {

namespace {

// Changes only A to Z, whatever the locale: 'Q' becomes 'q', while '-' and bytes outside ASCII
// come back as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has, and would run past the end of a shorter b.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Copies each part into strings of its own, so the record can outlive the request it was taken
// from.
SeenRequest seen_of(const HttpRequest& request) {
  SeenRequest seen{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
  for (const auto& field : request) seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return seen;
}

// Without a '?', find gives npos and substr keeps the whole target.
// "/v1/identity/pubkey?username=alice" becomes "/v1/identity/pubkey".
std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

}  // namespace

// The first match in the stored order wins; later values of a repeated header can be read only
// from headers itself.
std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return std::nullopt;
}

TestNode::Impl::Impl(TestNodeOptions o) : options(std::move(o)) {
  // sodium_init returns 1 when the library is already set up, as with a second node in one
  // process, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  if (options.oprf_key.empty()) options.oprf_key = test_oprf_key();
  state.turn = options.turn;
  for (auto add : {add_identity_routes, add_device_routes, add_conversation_routes, add_message_routes, add_server_routes,
                   add_server_moderation_routes, add_account_routes, add_history_routes, add_blob_routes,
                   add_admin_routes}) {
    add(router);
  }
  // Must stay last: the listener is given *this, so the key, the TURN settings and the routes have
  // to be in place before a request can come in.
  listener.emplace(options.port, options.tls, *this);
}

// The waits are told to end before the listener is destroyed, so a held request does not sit on
// the condition variable while its server goes away. The flag is set under the mutex; otherwise a
// thread that had just tested it could fall asleep after the notification and miss it.
TestNode::Impl::~Impl() {
  {
    std::lock_guard lock(mutex);
    stop_requested = true;
  }
  stopped.notify_all();
  hub.stop();
  listener.reset();
}

void TestNode::Impl::serve(Tcp::socket& stream, boost::asio::io_context& io) { serve_requests(*this, stream, io); }
void TestNode::Impl::serve(TlsStream& stream, boost::asio::io_context& io) { serve_requests(*this, stream, io); }

// Logs the request and looks up its canned reply under one lock. The path has to equal the key
// given to set_reply exactly; nullopt means no reply is set for it.
std::optional<Reply> TestNode::Impl::arrived(const HttpRequest& request, const std::string& path) {
  std::lock_guard lock(mutex);
  if (options.log_requests) seen.push_back(seen_of(request));
  const auto found = replies.find(path);
  if (found == replies.end()) return std::nullopt;
  // A copy, since the entry may be erased on the next line or replaced by the test once the lock
  // is gone.
  Reply canned = found->second;
  // With times at 2, the first request leaves 1 and the second reaches 0 and erases the entry, so
  // a third gets nullopt. A reply without times stays until clear_reply or another set_reply.
  if (found->second.times && --*found->second.times <= 0) replies.erase(found);
  return canned;
}

// True when the whole delay has passed, false when the node is stopping. Waiting on the condition
// variable instead of sleeping lets the destructor cut a long delay short.
bool TestNode::Impl::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex);
  return !stopped.wait_for(lock, delay, [this] { return stop_requested; });
}

// Holds back the PUT of the one blob part chosen by hold_blob_part; any other request returns true
// at once. False means the node is stopping.
bool TestNode::Impl::wait_while_held(const HttpRequest& request, std::string_view path) {
  constexpr std::string_view kBlobs = "/v1/blobs/";
  constexpr std::string_view kParts = "/parts/";
  if (request.method() != boost::beast::http::verb::put || !path.starts_with(kBlobs)) return true;
  const auto parts = path.find(kParts);
  if (parts == std::string_view::npos) return true;
  // For "/v1/blobs/abc/parts/2" this is "2". It is compared as text with the held number, so "02"
  // would not match.
  const std::string index(path.substr(parts + kParts.size()));
  std::unique_lock lock(mutex);
  if (!held_part || std::to_string(*held_part) != index) return true;
  ++uploads_held;
  // Wakes wait_for_held_part, which sleeps on the same condition variable.
  stopped.notify_all();
  // Waits for held_part to be empty, not merely different: if part 2 is waiting and the test then
  // holds part 5, part 2 goes on waiting until release_blob_parts.
  stopped.wait(lock, [&] { return stop_requested || !held_part; });
  --uploads_held;
  return !stop_requested;
}

bool TestNode::Impl::wait_for_release() {
  std::unique_lock lock(mutex);
  // Remembering the count makes a release apply to the requests already waiting. One that arrives
  // when releases is 3 waits for the count to move on from 3, so an earlier release cannot let it
  // through.
  const std::uint64_t before = releases;
  ++requests_held;
  stopped.notify_all();
  stopped.wait(lock, [&] { return stop_requested || releases != before; });
  // The count falls as each thread wakes, not in release_held itself.
  --requests_held;
  return !stop_requested;
}

TestNode::TestNode(TestNodeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
TestNode::~TestNode() = default;

std::uint16_t TestNode::port() const noexcept { return impl_->listener->port(); }

// Uses the port the listener reports, not the one asked for in the options.
std::string TestNode::address() const {
  return (impl_->options.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port());
}

const std::string& TestNode::certificate_pem() const noexcept { return impl_->listener->certificate_pem(); }

// The seed and the info text are fixed, so each call derives the same key. A failed derivation
// gives an empty key.
common::SecretBytes TestNode::test_oprf_key() {
  const common::Bytes seed(32, 0x42);
  auto pair = platform::oprf::derive_key_pair(seed, common::as_bytes("tirna test node"));
  return pair ? pair->private_key : common::SecretBytes{};
}

const common::SecretBytes& TestNode::oprf_key() const noexcept { return impl_->options.oprf_key; }

// Replaces any reply already set for the path, together with its remaining times.
void TestNode::set_reply(std::string path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->replies[std::move(path)] = std::move(reply);
}

void TestNode::clear_reply(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  impl_->replies.erase(path);
}

void TestNode::add_fault(std::string path, Fault fault) { impl_->faults.add(std::move(path), std::move(fault)); }
void TestNode::clear_faults() { impl_->faults.clear(); }

// True as soon as at least count requests are waiting in wait_for_release, false if the limit
// passes first. A count of 0 succeeds at once.
bool TestNode::wait_for_held(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->stopped.wait_for(lock, limit, [&] { return impl_->requests_held >= count; });
}

// Lets go all the requests waiting at this moment. The lock is dropped before the notification so
// that the woken threads can take it.
void TestNode::release_held() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->releases;
  }
  impl_->stopped.notify_all();
}

void TestNode::fail_blob_part(std::uint64_t index, int times, int status) {
  impl_->faults.fail_blob_part(index, times, status);
}

// Needs no notification: setting a part can only make later uploads wait, it ends no wait.
void TestNode::hold_blob_part(std::uint64_t index) {
  std::lock_guard lock(impl_->mutex);
  impl_->held_part = index;
}

void TestNode::release_blob_parts() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->held_part.reset();
  }
  impl_->stopped.notify_all();
}

bool TestNode::wait_for_held_part(std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->stopped.wait_for(lock, limit, [&] { return impl_->uploads_held > 0; });
}

void TestNode::misreport_blob_status(std::int64_t delta, int times) { impl_->faults.misreport_blob_status(delta, times); }

// Returns a copy, because requests may be added to the log as soon as the lock is released. With
// log_requests off the list stays empty.
std::vector<SeenRequest> TestNode::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

// Searches from the newest entry back and ignores the query, so path must be given without one.
std::optional<SeenRequest> TestNode::last_request(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  for (auto it = impl_->seen.rbegin(); it != impl_->seen.rend(); ++it) {
    if (path_of(it->target) == path) return *it;
  }
  return std::nullopt;
}

void TestNode::notify(const std::string& conversation_id) { impl_->hub.broadcast(conversation_frame(conversation_id)); }

bool TestNode::wait_for_sockets(std::size_t count, std::chrono::milliseconds limit) {
  return impl_->hub.wait_for(count, limit);
}

void TestNode::expire_tokens() {
  std::lock_guard lock(impl_->state.mutex);
  for (auto& [text, token] : impl_->state.tokens) token.expired = true;
}

// Marks the tokens and keeps their entries. An unknown name changes nothing here, unlike in
// set_admin, which throws.
void TestNode::expire_tokens(std::string_view username) {
  std::lock_guard lock(impl_->state.mutex);
  const User* user = impl_->state.find_user(username);
  for (auto& [text, token] : impl_->state.tokens) {
    if (user && token.user == user->id) token.expired = true;
  }
}

std::optional<common::Uuid> TestNode::user_id(std::string_view username) const {
  std::lock_guard lock(impl_->state.mutex);
  const User* user = impl_->state.find_user(username);
  return user ? std::optional(user->id) : std::nullopt;
}

namespace {

// The account, or std::invalid_argument: a test naming an account that does not exist is wrong.
User& account(State& state, std::string_view username) {
  User* user = state.find_user(username);
  if (!user) throw std::invalid_argument("no account named " + std::string(username));
  return *user;
}

// Call with state.mutex held, and use the reference only while it is: it points into the shared
// state.
Server& seeded_server(State& state, const common::Uuid& id) {
  Server* server = state.find_server(id);
  if (!server) throw std::invalid_argument("no server " + id.to_string());
  return *server;
}

}  // namespace

void TestNode::set_admin(std::string_view username) {
  std::lock_guard lock(impl_->state.mutex);
  account(impl_->state, username).admin = true;
}

void TestNode::disable_account(std::string_view username) {
  std::lock_guard lock(impl_->state.mutex);
  account(impl_->state, username).disabled_at = Clock::now();
}

// The lock has its own block because expire_tokens takes state.mutex again and would deadlock if
// it were still held.
void TestNode::replace_identity_key(std::string_view username, common::ByteView public_key) {
  {
    std::lock_guard lock(impl_->state.mutex);
    User& user = account(impl_->state, username);
    // The old key has to be saved before assign overwrites it.
    user.former_keys.push_back(user.identity_key);
    user.identity_key.assign(public_key.begin(), public_key.end());
  }
  expire_tokens(username);
}

// Only adds the change to the account's list; the current identity_key stays as it is and the
// signatures are stored unchecked, so a test can publish whatever it likes.
void TestNode::publish_key_change(std::string_view username, common::ByteView new_key, common::ByteView old_signature,
                                  common::ByteView new_signature) {
  std::lock_guard lock(impl_->state.mutex);
  account(impl_->state, username)
      .key_changes.push_back({common::Bytes(new_key.begin(), new_key.end()),
                              common::Bytes(old_signature.begin(), old_signature.end()),
                              common::Bytes(new_signature.begin(), new_signature.end())});
}

std::string TestNode::create_registration_invite() {
  std::lock_guard lock(impl_->state.mutex);
  std::string code = random_hex(8);
  impl_->state.registration_invites.insert(code);
  return code;
}

common::Uuid TestNode::add_category(const common::Uuid& server, std::string name) {
  std::lock_guard lock(impl_->state.mutex);
  const auto id = common::Uuid::random_v4();
  // An unknown server throws here, before anything is stored.
  seeded_server(impl_->state, server).categories.push_back({id, std::move(name)});
  return id;
}

// An empty category takes the channel out of its category. An unknown server or channel throws and
// changes nothing.
void TestNode::set_channel_category(const common::Uuid& server, const common::Uuid& channel,
                                    std::optional<common::Uuid> category) {
  std::lock_guard lock(impl_->state.mutex);
  Server& found = seeded_server(impl_->state, server);
  const auto it = std::find_if(found.channels.begin(), found.channels.end(), [&](const Channel& c) { return c.id == channel; });
  if (it == found.channels.end()) throw std::invalid_argument("no channel " + channel.to_string());
  it->category = category;
}

common::Uuid TestNode::add_emoji(const common::Uuid& server, std::string name, common::Bytes image) {
  std::lock_guard lock(impl_->state.mutex);
  const auto id = common::Uuid::random_v4();
  seeded_server(impl_->state, server).emojis.push_back({id, std::move(name), std::move(image)});
  // The image is stored with its server; this map leads from the id alone back to that server.
  impl_->state.emoji_servers.emplace(id, server);
  return id;
}

common::Uuid TestNode::add_sticker(const common::Uuid& server, std::string name, common::Bytes image) {
  std::lock_guard lock(impl_->state.mutex);
  const auto id = common::Uuid::random_v4();
  seeded_server(impl_->state, server).stickers.push_back({id, std::move(name), std::move(image)});
  // Stickers share the emojis' id map, so an entry in it may be either kind.
  impl_->state.emoji_servers.emplace(id, server);
  return id;
}

}  // namespace tirna::testnode
