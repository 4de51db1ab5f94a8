// Opening the store: the tables and their migration, file and folder modes, plain file paths,
// files made before the migration and before sealing, and files that cannot be opened.

#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "store_test_support.hpp"
#include "tirna/common/hex.hpp"

namespace tirna::core::store_tests {
namespace {

using testing::kConversationId;
using testing::kSenderId;
using testing::RawDatabase;

class StoreSchema : public testing::StoreTest {
 protected:
  std::filesystem::path key_file() const { return folder_.path() / "store.key"; }
};

// One line per column: name, declared type, NOT NULL, default, position in the primary key.
std::vector<std::string> layout(RawDatabase& db, const std::string& table) {
  // Joining with || gives NULL as soon as one part is NULL, hence the ifnull around the default.
  // "notnull" is quoted because NOTNULL is also an SQLite operator. For example, "id INTEGER 1 -
  // 2" is a NOT NULL column without a default, second in the primary key.
  return db.column("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || ' ' || pk "
                   "FROM pragma_table_info('" + table + "')");
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so one of those set
  // by mistake would also break a comparison with 0600.
  return status.st_mode & 07777;
}

// The tables exactly as the store's first version created them, before `created_at` and
// `has_left` existed.
void create_original_tables(RawDatabase& db) {
  db.execute("CREATE TABLE kv (key TEXT PRIMARY KEY, value BLOB NOT NULL)");
  db.execute(
      "CREATE TABLE conversations (id TEXT PRIMARY KEY, peer_username TEXT NOT NULL, "
      "last_seen_message_id INTEGER NOT NULL DEFAULT 0)");
  db.execute(
      "CREATE TABLE messages (conversation_id TEXT NOT NULL, id INTEGER NOT NULL, sender_user_id TEXT NOT NULL, "
      "text TEXT NOT NULL, PRIMARY KEY (conversation_id, id))");
}


TEST_F(StoreSchema, AFreshFileGetsTheTablesAndTheMigrationAtOnce) {
  // Loosened first, so the 0700 checked below must come from opening the store.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
  open_store();
  RawDatabase db(store_file());
  // The key column shows 0 for NOT NULL because SQLite doesn't imply it for a TEXT primary key.
  EXPECT_EQ(layout(db, "kv"), (std::vector<std::string>{"key TEXT 0 - 1", "value BLOB 1 - 0"}));
  EXPECT_EQ(layout(db, "conversations"),
            (std::vector<std::string>{"id TEXT 0 - 1", "peer_username TEXT 1 - 0",
                                      "last_seen_message_id INTEGER 1 0 0", "has_left INTEGER 1 0 0"}));
  EXPECT_EQ(layout(db, "messages"),
            (std::vector<std::string>{"conversation_id TEXT 1 - 1", "id INTEGER 1 - 2", "sender_user_id TEXT 1 - 0",
                                      "text TEXT 1 - 0", "created_at TEXT 0 - 0"}));
  EXPECT_EQ(mode_of(store_file()), 0600u);
  EXPECT_EQ(mode_of(folder_.path()), 0700u);
  // secure_delete belongs to a connection and is not stored in the file, so this reads the value
  // that db's own connection has.
  EXPECT_EQ(db.integer("PRAGMA secure_delete"), 1);
}

TEST_F(StoreSchema, ASecondOpenChangesNoSchema) {
  open_store();
  // SQLite raises schema_version with each change to the schema, so an equal number after the
  // second open means that no table was created or altered again, even to the same effect.
  const auto schema_version = RawDatabase(store_file()).integer("PRAGMA schema_version");
  open_store();
  RawDatabase db(store_file());
  EXPECT_EQ(db.integer("PRAGMA schema_version"), schema_version);
  EXPECT_EQ(db.integer("SELECT count(*) FROM pragma_table_info('messages') WHERE name = 'created_at'"), 1);
  EXPECT_EQ(db.integer("SELECT count(*) FROM pragma_table_info('conversations') WHERE name = 'has_left'"), 1);
}

TEST_F(StoreSchema, AFileOfTheOriginalStatementsIsMigratedReadAndSealed) {
  const common::Bytes seed(32, 0x5a);
  const std::string request = R"({"device_id":"d","private":"cHJpdmF0ZS1rZXk="})";
  {
    RawDatabase db(store_file());
    create_original_tables(db);
    db.execute("INSERT INTO conversations VALUES ('" + std::string(kConversationId) + "', 'bob', 1)");
    db.execute("INSERT INTO messages VALUES ('" + std::string(kConversationId) + "', 1, '" + std::string(kSenderId) +
               "', 'from before')");
    // These values go in unsealed. The hex literal and the casts store them as blobs, the type the
    // value column declares.
    db.execute("INSERT INTO kv VALUES ('login_signing_key', X'" + common::to_hex(seed) + "')");
    db.execute("INSERT INTO kv VALUES ('history_transfer_request', CAST('" + request + "' AS BLOB))");
    db.execute("INSERT INTO kv VALUES ('device_id', CAST('device-1' AS BLOB))");
  }

  Store store = open_store();
  EXPECT_EQ(run(store.list_conversations()).value(),
            (std::vector<ConversationRow>{{std::string(kConversationId), "bob"}}));
  auto times = run(store.message_times(kConversationId));
  ASSERT_TRUE(times);
  // The old row has no time, and message_times leaves such rows out instead of returning an empty
  // time.
  EXPECT_TRUE(times->empty());
  auto history = run(store.load_messages(kConversationId));
  ASSERT_TRUE(history);
  EXPECT_EQ(*history, (std::vector<MessageRow>{{1, std::string(kSenderId), "from before"}}));

  EXPECT_EQ(run(store.kv_get("login_signing_key")).value(), seed);
  EXPECT_EQ(run(store.kv_get("history_transfer_request")).value(), common::Bytes(request.begin(), request.end()));
  // Searches the raw bytes of the whole file, so a plain copy left behind in a freed page would be
  // found as well as one in a live row. The device id is still there in the clear: sealing covers
  // the two secret entries and not that one.
  const auto file = testing::file_bytes(store_file());
  EXPECT_FALSE(testing::contains(file, seed));
  EXPECT_FALSE(testing::contains(file, common::as_bytes(request)));
  EXPECT_TRUE(testing::contains(file, common::as_bytes("device-1")));
}

TEST_F(StoreSchema, APlainPathWithUriCharactersOpensThatVeryFile) {
  // In an SQLite URI "?" starts the parameters, "#" starts a fragment, "%20" is a space and
  // "file:" marks the URI itself. Read that way, the last name would even ask for a database in
  // memory that leaves no file.
  for (const std::string name : {"a?mode=ro", "b#fragment", "c%20d", "file:e", "f?cache=shared&mode=memory"}) {
    const auto profile = folder_.path() / name;
    std::filesystem::create_directory(profile);
    {
      auto store = run(Store::open(profile / kStoreFileName));
      ASSERT_TRUE(store) << name << ": " << store.error().text();
      // Each profile stores its own name, so opening another one's file by mistake would show in
      // the value read back.
      ASSERT_TRUE(run(store->kv_put("device_id", common::as_bytes(name))));
    }
    EXPECT_TRUE(std::filesystem::exists(profile / kStoreFileName)) << name;
    auto again = run(Store::open(profile / kStoreFileName));
    ASSERT_TRUE(again) << name;
    EXPECT_EQ(run(again->kv_get("device_id")).value(), common::Bytes(name.begin(), name.end())) << name;
  }
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    entries.push_back(entry.path().filename().string());
  }
  std::ranges::sort(entries);
  // Nothing but the five folders may exist; a name cut at "?" or "#" would have left something
  // like "a" or "b" here. "f?cache" sorts before "file:e" because "?" comes before "i".
  EXPECT_EQ(entries, (std::vector<std::string>{"a?mode=ro", "b#fragment", "c%20d", "f?cache=shared&mode=memory",
                                               "file:e"}));
}

TEST_F(StoreSchema, AFileThatCannotBeCreatedFailsTheOpen) {
  const auto not_a_folder = folder_.path() / "plain-file";
  { std::ofstream(not_a_folder) << "x"; }
  // One parent folder doesn't exist and the other is a regular file. Both must surface as the same
  // SQLite code, found inside the store's error.
  for (const auto& file : {folder_.path() / "missing" / kStoreFileName, not_a_folder / kStoreFileName}) {
    auto store = run(Store::open(file));
    ASSERT_FALSE(store) << file;
    const auto* detail = store.error().find<DatabaseError>();
    ASSERT_NE(detail, nullptr) << store.error().text();
    EXPECT_EQ(detail->code, SQLITE_CANTOPEN) << store.error().text();
  }
}

// The folder, the database and the key file are this user's alone: rights for others are taken
// away, a file of another user (as a shared 0666 database would be) or a link in any file's place
// fails the open.
TEST_F(StoreSchema, TheProfileFilesMustBeThisUsersAndNoLinks) {
  open_store();
  // The first open created the files; their modes are widened here, and the second open has to
  // narrow all three again.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms(0777));
  std::filesystem::permissions(store_file(), std::filesystem::perms(0666));
  std::filesystem::permissions(key_file(), std::filesystem::perms(0644));
  open_store();
  EXPECT_EQ(mode_of(folder_.path()), 0700u);
  EXPECT_EQ(mode_of(store_file()), 0600u);
  EXPECT_EQ(mode_of(key_file()), 0600u);

  // The ASSERT returns from this lambda only, so the code after a call still runs and puts the
  // files back.
  auto fails_with = [&](std::string_view why) {
    auto store = run(Store::open(store_file()));
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().text().find(why), std::string::npos) << store.error().text();
  };
  const auto elsewhere = folder_.path() / "elsewhere";
  for (const auto& file : {store_file(), key_file()}) {
    SCOPED_TRACE(file.filename().string());
    std::filesystem::rename(file, elsewhere);
    // The link leads to the very file that stood there, so its content is in order and only the
    // link can make the open fail. The message is the system's text for ELOOP.
    std::filesystem::create_symlink(elsewhere, file);
    fails_with("Too many levels of symbolic links");
    std::filesystem::remove(file);
    // Put back before the next round, so that each round has just one thing wrong.
    std::filesystem::rename(elsewhere, file);
  }

  // Changing a file's owner takes root. For other users the test ends here as skipped, after the
  // checks of modes and links have run.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give this test files of another user";
  for (const auto& file : {store_file(), key_file(), folder_.path()}) {
    SCOPED_TRACE(file.filename().string());
    // Root can open files whatever their owner, so the failure has to come from the store's own
    // check of the owner and not from the system denying access.
    ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
    if (file == store_file()) std::filesystem::permissions(file, std::filesystem::perms(0666));
    fails_with("belongs to another user");
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  }
  // With the owners restored, the same profile is opened once more.
  open_store();
}

}  // namespace
}  // namespace tirna::core::store_tests
