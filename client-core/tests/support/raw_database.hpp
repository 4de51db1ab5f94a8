#pragma once
// A test's own connection to a store's database file, for looking at what the store wrote and for
// making chosen writes fail.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tirna::core::testing {

class RawDatabase {
 public:
  // Opens the file, making it when it is missing.
  explicit RawDatabase(const std::filesystem::path& file);
  ~RawDatabase();
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  // Runs SQL that yields no rows; fails the test on an error.
  void execute(std::string_view sql);
  // The first column of every row, as text (NULL as "NULL").
  std::vector<std::string> column(std::string_view sql);
  // The first column of the one row the SQL yields; fails the test on no row or more than one.
  std::int64_t integer(std::string_view sql);
  // Holds the database's write lock until `release_lock`.
  void take_write_lock();
  void release_lock();

 private:
  sqlite3* db_ = nullptr;
};

// How many write transactions the database file has seen: the change counter in its header,
// which every commit that changes the file moves on.
std::uint32_t write_transactions(const std::filesystem::path& file);

}  // namespace tirna::core::testing
