#pragma once
// One SQLite connection, used by one thread at a time: opened from a plain file path with the
// store's per-connection settings, with its prepared statements kept for reuse.

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::core::store {

// A prepared statement borrowed from its connection. Parameters are bound in order, each call
// taking the next "?"; bound texts and blobs are not copied, so they must outlive the statement's
// use. Dropping it resets the statement and clears its parameters.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Statement& bind(std::string_view text);
  Statement& bind(std::int64_t value);
  Statement& bind(common::ByteView blob);
  // NULL when absent.
  Statement& bind(const std::optional<std::string>& text);

  // Whether a row is ready to be read.
  common::Result<bool> step();
  // Steps to the end, ignoring any rows.
  common::Result<void> run();

  // Columns of the current row, by position; a value of another storage class is an error.
  common::Result<std::string> text(int column) const;
  common::Result<std::int64_t> integer(int column) const;
  // A blob, or a text's bytes.
  common::Result<common::Bytes> bytes(int column) const;

 private:
  int next_parameter();
  common::Error type_error(int column, std::string_view expected) const;

  sqlite3* db_;
  sqlite3_stmt* statement_;
  int parameter_ = 0;
  int bind_status_ = SQLITE_OK;
};

class Connection {
 public:
  // Opens the absolute path `file` for reading and writing, creating it readable by its owner only
  // when missing.
  // `busy_timeout` is how long a statement waits for a lock held by another connection.
  static common::Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file,
                                                          std::chrono::milliseconds busy_timeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs SQL that takes no parameters and yields no rows.
  common::Result<void> execute(const char* sql);
  // The statement for `sql`, prepared once per connection.
  common::Result<Statement> prepare(std::string_view sql);

  // True while a transaction is open.
  bool in_transaction() const noexcept;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
};

}  // namespace tirna::core::store
