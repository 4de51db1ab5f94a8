/*
 * Wraps an SQLite connection and its prepared statements in types that report failures as Result.
 * Connection::open prepares the file and the connection, and prepare lends out a Statement from a
 * cache keyed by SQL text. A Statement is bound in placeholder order, stepped and read, and its
 * destructor readies the compiled statement for the next use. The Connection owns the compiled
 * statements, so a Statement must not outlive it, and two live Statements for the same SQL would
 * disturb each other.
 */
#include "connection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "tirna/core/store/store.hpp"

namespace tirna::core::store {
namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// An error in SQLite's form, carrying its result code.
common::Error coded_error(int code, std::string_view message) {
  // The code goes into both the text and the attached DatabaseError, so callers can branch on it
  // without parsing the message.
  return common::Error::with_detail("(code: " + std::to_string(code) + ") " + std::string(message),
                                    std::make_shared<DatabaseError>(code));
}

// Creates a missing database file as owner-only, so that neither the file nor the journals SQLite
// later creates beside it with the same mode are ever readable by others.
common::Result<void> create_owner_only(const std::filesystem::path& file) {
  // The mode applies just when the file is created; an existing file keeps its permissions.
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Taken straight after the failed open, before another call can change errno.
    const std::string reason = std::strerror(errno);
    return common::fail(coded_error(SQLITE_CANTOPEN, "unable to open database file: " + reason));
  }
  ::close(fd);
  return {};
}

// SQLite's error for `code`, with the connection's message when it is about that error.
common::Error database_error(sqlite3* db, int code) {
  // The connection's message describes its most recent call, which may not be the one that gave
  // `code`. On a mismatch, or without a connection, SQLite's general text for the code is used.
  const bool about_it = db != nullptr && sqlite3_extended_errcode(db) == code;
  return coded_error(code, about_it ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

}  // namespace

// Clearing the source's pointer makes its destructor do nothing; otherwise it would reset the
// statement and drop the bindings the new object relies on.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      statement_(std::exchange(other.statement_, nullptr)),
      parameter_(other.parameter_),
      bind_status_(other.bind_status_) {}

// Resets instead of finalizing, since the compiled statement stays in the connection's cache.
// Clearing the bindings also removes pointers into the caller's memory, which may be gone by the
// next use.
Statement::~Statement() {
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

// Binding is positional: each bind call takes the next parameter, so calls must follow the order
// of the placeholders. A failed bind uses up its position too.
int Statement::next_parameter() { return ++parameter_; }

// SQLITE_STATIC means SQLite keeps the pointer without copying, so the text must stay alive and
// unchanged until stepping is finished. The first bind failure is remembered and reported by
// step(), which lets calls be chained without checks.
Statement& Statement::bind(std::string_view text) {
  const int status =
      sqlite3_bind_text64(statement_, next_parameter(), text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (bind_status_ == SQLITE_OK) bind_status_ = status;
  return *this;
}

Statement& Statement::bind(std::int64_t value) {
  const int status = sqlite3_bind_int64(statement_, next_parameter(), value);
  if (bind_status_ == SQLITE_OK) bind_status_ = status;
  return *this;
}

Statement& Statement::bind(common::ByteView blob) {
  // An empty span may have no data pointer, which SQLite would take for NULL.
  static const std::uint8_t empty = 0;
  const void* data = blob.empty() ? &empty : blob.data();
  const int status = sqlite3_bind_blob64(statement_, next_parameter(), data, blob.size(), SQLITE_STATIC);
  if (bind_status_ == SQLITE_OK) bind_status_ = status;
  return *this;
}

// A present value goes through the string_view overload, so the optional itself must outlive the
// stepping as well.
Statement& Statement::bind(const std::optional<std::string>& text) {
  if (text) return bind(std::string_view(*text));
  const int status = sqlite3_bind_null(statement_, next_parameter());
  if (bind_status_ == SQLITE_OK) bind_status_ = status;
  return *this;
}

// True means a row is ready to read and false means the statement has finished. An earlier bind
// failure is returned before anything is executed.
common::Result<bool> Statement::step() {
  if (bind_status_ != SQLITE_OK) return common::fail(database_error(db_, bind_status_));
  const int status = sqlite3_step(statement_);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  return common::fail(database_error(db_, status));
}

// Steps until SQLite reports the end, discarding any rows, because a statement that returns rows
// is not complete after its first step.
common::Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

common::Error Statement::type_error(int column, std::string_view expected) const {
  return common::Error("mismatched types; column " + std::to_string(column) + " (\"" +
                       sqlite3_column_name(statement_, column) + "\") holds " +
                       storage_class_name(sqlite3_column_type(statement_, column)) + ", expected " +
                       std::string(expected));
}

common::Result<std::string> Statement::text(int column) const {
  // Checked first because SQLite would otherwise convert silently: an integer 5 would read as "5".
  // NULL is refused too.
  if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) return common::fail(type_error(column, "TEXT"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The length comes from SQLite, not from a terminator, so zero bytes inside the text are kept.
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

common::Result<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) return common::fail(type_error(column, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

common::Result<common::Bytes> Statement::bytes(int column) const {
  const int type = sqlite3_column_type(statement_, column);
  // TEXT is accepted as well, and its bytes are returned as stored. A zero-length blob gives a
  // null pointer with size 0, which makes an empty range.
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return common::fail(type_error(column, "BLOB"));
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
  return common::Bytes(data, data + size);
}

common::Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& file,
                                                             std::chrono::milliseconds busy_timeout) {
  // Must come before SQLite opens the file, which would otherwise create it with its own default
  // permissions.
  if (auto created = create_owner_only(file); !created) return std::unexpected(std::move(created.error()));
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI, and the path is absolute, so "?", "#" and "%" in it are plain characters.
  // A link in the file's place is refused, not followed.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE |
                    SQLITE_OPEN_NOFOLLOW;
  const int status = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  // Wrapped before the status is checked, because SQLite usually returns a handle even when
  // opening fails, and that handle must still be closed. Closing a null one does nothing.
  std::unique_ptr<Connection> connection(new Connection(db));
  if (status != SQLITE_OK) return common::fail(database_error(db, status));
  sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
  // Foreign keys as every connection of the store has them; freed pages are zeroed so that
  // overwritten values do not linger in the file.
  if (auto set = connection->execute("PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON"); !set) {
    return std::unexpected(std::move(set.error()));
  }
  return connection;
}

Connection::~Connection() {
  // Finalized before closing, since sqlite3_close_v2 keeps a connection alive in the background
  // while statements remain.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close_v2(db_);
}

common::Result<void> Connection::execute(const char* sql) {
  const int status = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) return common::fail(database_error(db_, status));
  return {};
}

common::Result<Statement> Connection::prepare(std::string_view sql) {
  // Matched by exact text, so SQL that differs in a single space is compiled separately. A text
  // that fails to compile is not cached and is tried again next time.
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed explicitly, so the text need not end in a zero byte.
    const int status = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &statement, nullptr);
    if (status != SQLITE_OK) return common::fail(database_error(db_, status));
    found = statements_.emplace(std::string(sql), statement).first;
  }
  return Statement(db_, found->second);
}

// SQLite turns autocommit off between BEGIN and the end of a transaction. Asking it stays correct
// even when an error has made SQLite roll back by itself.
bool Connection::in_transaction() const noexcept { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace tirna::core::store
