/*
 * Gives a test its own SQLite connection to a database file, to run SQL, read results back and
 * hold a lock, and reads the file's change counter without SQLite. Errors are recorded as test
 * failures and not thrown, so the caller goes on with a fallback value. Statements are finalized
 * before a query returns, so no read stays open between calls.
 */
#include "raw_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <fstream>

namespace tirna::core::testing {

RawDatabase::RawDatabase(const std::filesystem::path& file) {
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
  }
  // The store may be writing: wait for it as it waits for us.
  sqlite3_busy_timeout(db_, 5000);
}

// A failed open usually still yields a handle that must be closed; closing null does nothing.
RawDatabase::~RawDatabase() { sqlite3_close_v2(db_); }

void RawDatabase::execute(std::string_view sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "?");
  }
  sqlite3_free(error);
}

std::vector<std::string> RawDatabase::column(std::string_view sql) {
  std::vector<std::string> values;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return values;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    // SQLite's text pointer is valid only until the next step, so the loop copies it at once.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    values.emplace_back(text != nullptr ? text : "NULL");
  }
  sqlite3_finalize(statement);
  return values;
}

std::int64_t RawDatabase::integer(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // Returned when the SQL does not compile or yields no row. With several rows the test fails, but
  // the first row's value is returned.
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
  } else if (sqlite3_step(statement) != SQLITE_ROW) {
    ADD_FAILURE() << sql << " gave no row";
  } else {
    value = sqlite3_column_int64(statement, 0);
    if (sqlite3_step(statement) != SQLITE_DONE) ADD_FAILURE() << sql << " gave more than one row";
  }
  sqlite3_finalize(statement);
  return value;
}

// EXCLUSIVE takes the lock at once, not at the first write, after waiting up to 5 s for other
// connections.
void RawDatabase::take_write_lock() { execute("BEGIN EXCLUSIVE"); }
void RawDatabase::release_lock() { execute("COMMIT"); }

std::uint32_t write_transactions(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 28> header{};
  in.read(reinterpret_cast<char*>(header.data()), header.size());
  if (!in) ADD_FAILURE() << "cannot read the header of " << file;
  // Bytes 24 to 27 are big-endian: 0, 0, 1, 2 give 258. Widening first keeps the shift by 24 out
  // of a signed int.
  return std::uint32_t{header[24]} << 24 | std::uint32_t{header[25]} << 16 | std::uint32_t{header[26]} << 8 |
         std::uint32_t{header[27]};
}

}  // namespace tirna::core::testing
