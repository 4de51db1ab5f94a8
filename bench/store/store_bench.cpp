// Saving and loading 10,000 history messages through the store, each against its floor: one
// plain SQLite connection on the calling thread running the same statements in a loop. The ratio
// of the two is the price of the pool, the connection threads and the awaits.
//
// The files go to the temporary folder (TMPDIR); every commit reaches the disk, so the figures
// depend on it: compare a pair, not runs on different folders.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tirna/core/store/store.hpp"
#include "tirna/platform/async/runtime.hpp"

namespace {

using namespace tirna;
using platform::async::Task;

// Also the id of the last row, since messages() numbers its rows from 1; BM_SaveFetched_Store and
// its floor use it as the last-seen id.
constexpr int kMessages = 10000;
constexpr std::string_view kSender = "c9f0f895-fb98-4b91-a86c-2d3e8c0f1a22";
// A row that is already there is skipped without an error, so the benchmarks need a new
// conversation id per iteration to measure real inserts.
constexpr const char* kInsert =
    "INSERT INTO messages (conversation_id, id, sender_user_id, text, created_at) VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT DO NOTHING";
constexpr const char* kLoad = "SELECT id, sender_user_id, text FROM messages WHERE conversation_id = ? ORDER BY id";

// A fresh folder for one benchmark, removed afterwards.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tirna-bench-store-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and path can be
    // taken from it only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::vector<core::NewMessage> messages() {
  std::vector<core::NewMessage> rows;
  for (int id = 1; id <= kMessages; ++id) {
    rows.push_back({id, std::string(kSender), "message number " + std::to_string(id) + " of the benchmark",
                    "2023-11-14T22:13:20Z"});
  }
  return rows;
}

// The offset keeps the last group at twelve digits without padding: conversation(1) ends in
// 100000000001.
std::string conversation(std::int64_t n) { return "00000000-0000-4000-8000-" + std::to_string(100000000000 + n); }

// A conversation of kMessages messages, written in one transaction.
void fill(platform::async::Runtime& runtime, const core::Store& store, const std::string& conversation_id) {
  // The rows must outlive the task, which holds them by reference; block_on keeps this frame
  // waiting until the task is done.
  const auto rows = messages();
  runtime.block_on([](const core::Store& s, const std::string& c, const std::vector<core::NewMessage>& all)
                       -> Task<void> {
    if (!co_await s.save_fetched(c, all, std::nullopt, {})) throw std::runtime_error("fill failed");
  }(store, conversation_id, rows));
}

// The optional is filled on each normal return of the lambda, so it is dereferenced at once; a
// failed open shows in the Result inside it and is thrown. The path is taken by value, so the
// coroutine owns its copy.
core::Store open_store(platform::async::Runtime& runtime, const Folder& folder) {
  auto wrapped = [](std::filesystem::path file) -> Task<std::optional<common::Result<core::Store>>> {
    co_return co_await core::Store::open(file);
  };
  auto store = *runtime.block_on(wrapped(folder.path / core::kStoreFileName));
  if (!store) throw std::runtime_error(store.error().text());
  return std::move(*store);
}

// The floor's connection: the store's tables, made by the store itself, and its pragmas.
struct PlainConnection {
  // The file and its tables must exist already: the open flags do not include creation, and both
  // statements are compiled against the messages table. The floors therefore call open_store
  // first.
  explicit PlainConnection(const std::filesystem::path& file) {
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    // foreign_keys and secure_delete belong to a connection, not to the file, so this one has to
    // set them itself.
    sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
    sqlite3_prepare_v2(db, kLoad, -1, &load, nullptr);
  }
  ~PlainConnection() {
    // Statements go first, because sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    sqlite3_finalize(insert);
    sqlite3_finalize(load);
    sqlite3_close(db);
  }
  // Opens no transaction of its own: called bare, each row commits by itself, which makes 10,000
  // commits; called between BEGIN and COMMIT, the rows share one. SQLITE_STATIC makes SQLite use
  // the caller's strings without copying, so they must stay alive and unchanged through the step.
  // All five parameters are bound again for each row, so no pointer from an earlier row is read.
  void save(const std::string& conversation_id, const std::vector<core::NewMessage>& rows) {
    for (const auto& row : rows) {
      sqlite3_bind_text(insert, 1, conversation_id.data(), static_cast<int>(conversation_id.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 2, row.id);
      sqlite3_bind_text(insert, 3, row.sender_user_id.data(), static_cast<int>(row.sender_user_id.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, row.text.data(), static_cast<int>(row.text.size()), SQLITE_STATIC);
      // created_at is dereferenced without a test, so each row must have one, as those from
      // messages() do.
      sqlite3_bind_text(insert, 5, row.created_at->data(), static_cast<int>(row.created_at->size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
      // Without the reset, the binds for the next row would be refused.
      sqlite3_reset(insert);
    }
  }
  // Builds the full rows, not just a count, so that the floor also pays for copying the text out;
  // SQLite's column pointers last only until the next step. An error ends the loop just as the end
  // of the data does, and shows as a short count that the caller compares with kMessages.
  std::size_t load_all(const std::string& conversation_id) {
    std::vector<core::MessageRow> rows;
    sqlite3_bind_text(load, 1, conversation_id.data(), static_cast<int>(conversation_id.size()), SQLITE_STATIC);
    while (sqlite3_step(load) == SQLITE_ROW) {
      rows.push_back({sqlite3_column_int64(load, 0), reinterpret_cast<const char*>(sqlite3_column_text(load, 1)),
                      reinterpret_cast<const char*>(sqlite3_column_text(load, 2))});
    }
    sqlite3_reset(load);
    return rows.size();
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* load = nullptr;
};

// One message per statement, each committing by itself, as sending saves them.
void BM_SaveOneByOne_Store(benchmark::State& state) {
  // The order of these locals matters: they are destroyed in reverse, so the store goes before the
  // runtime and the folder is removed last.
  Folder folder;
  platform::async::Runtime runtime(4);
  const core::Store store = open_store(runtime, folder);
  const auto rows = messages();
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::string id = conversation(++n);
    // One block_on covers the whole loop, so the calling thread's wait is paid once per 10,000
    // rows, while the await on insert_message is paid for each row.
    runtime.block_on([](const core::Store& s, const std::string& c, const std::vector<core::NewMessage>& all)
                         -> Task<void> {
      for (const auto& row : all) {
        if (!co_await s.insert_message(c, row)) throw std::runtime_error("insert failed");
      }
    }(store, id, rows));
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
// Wall-clock time, since CPU time of the calling thread would leave out disk waits and the work
// done on the store's threads.
BENCHMARK(BM_SaveOneByOne_Store)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SaveOneByOne_Floor(benchmark::State& state) {
  Folder folder;
  platform::async::Runtime runtime(4);
  // The returned store is a temporary that is destroyed at the end of this statement, before the
  // plain connection opens the file.
  open_store(runtime, folder);
  PlainConnection plain(folder.path / core::kStoreFileName);
  const auto rows = messages();
  std::int64_t n = 0;
  for (auto _ : state) plain.save(conversation(++n), rows);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SaveOneByOne_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// All messages of one fetch in one transaction with the last-seen id.
void BM_SaveFetched_Store(benchmark::State& state) {
  Folder folder;
  platform::async::Runtime runtime(4);
  const core::Store store = open_store(runtime, folder);
  const auto rows = messages();
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::string id = conversation(++n);
    runtime.block_on([](const core::Store& s, const std::string& c, const std::vector<core::NewMessage>& all)
                         -> Task<void> {
      if (!co_await s.save_fetched(c, all, kMessages, {})) throw std::runtime_error("save failed");
    }(store, id, rows));
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
// Each iteration adds another 10,000 rows to the same file, so the third starts on a table of
// 20,000; a new call of the function starts on a fresh file.
BENCHMARK(BM_SaveFetched_Store)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveFetched_Floor(benchmark::State& state) {
  Folder folder;
  platform::async::Runtime runtime(4);
  open_store(runtime, folder);
  PlainConnection plain(folder.path / core::kStoreFileName);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(plain.db, "UPDATE conversations SET last_seen_message_id = ? WHERE id = ?", -1, &update, nullptr);
  const auto rows = messages();
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::string id = conversation(++n);
    // Takes the write lock at the start and turns off the commit per statement, so that save's
    // inserts and the update below end in a single commit.
    sqlite3_exec(plain.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    plain.save(id, rows);
    sqlite3_bind_int64(update, 1, kMessages);
    sqlite3_bind_text(update, 2, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_step(update);
    sqlite3_reset(update);
    sqlite3_exec(plain.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Has to come before plain is destroyed, or its connection could not close.
  sqlite3_finalize(update);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SaveFetched_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A conversation's whole history of 10,000 messages read back at once.
void BM_Load_Store(benchmark::State& state) {
  Folder folder;
  platform::async::Runtime runtime(4);
  const core::Store store = open_store(runtime, folder);
  const std::string id = conversation(0);
  // Done once before the timed loop, so only the reading is measured.
  fill(runtime, store, id);
  for (auto _ : state) {
    auto count = runtime.block_on(
        [](const core::Store& s, const std::string& c) -> Task<std::size_t> {
          auto rows = co_await s.load_messages(c);
          // A failed load becomes 0 rows, which the count check below reports as an error.
          co_return rows ? rows->size() : 0;
        }(store, id));
    if (count != kMessages) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_Load_Store)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Load_Floor(benchmark::State& state) {
  Folder folder;
  platform::async::Runtime runtime(4);
  const std::string id = conversation(0);
  // The temporary store lives until fill has returned and is gone before the plain connection
  // opens.
  fill(runtime, open_store(runtime, folder), id);
  PlainConnection plain(folder.path / core::kStoreFileName);
  for (auto _ : state) {
    if (plain.load_all(id) != kMessages) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_Load_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
