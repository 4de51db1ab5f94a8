/*
 * Tests the self-update from download to launch against a local TLS test node. Each test builds a
 * tar archive in memory, signs it with a key pair made for that test and serves both files; the
 * update then runs on a small shell script standing as the installed program. The new program
 * records its arguments when started, so a test can tell whether it ran. The refusal tests compare
 * the error text and check that the old program and the folders around it are untouched.
 */
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/desktop/startup.hpp"
#include "tirna/platform/desktop/update.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::platform::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::write_file;

// The size a file declares is the sum of content, zeros and hole. Zeros are really written and
// compress to little; a hole exists only in the header, so the two exceed a size limit in
// different ways.
struct Entry {
  enum class Kind { file, folder, symlink, hardlink, fifo };
  std::string name;
  Kind kind = Kind::file;
  std::string content = {};  // a file's bytes, or a link's target
  std::uint64_t zeros = 0;   // a file's length in zero bytes after its content
  std::uint64_t hole = 0;    // a sparse file's length in a hole after that, written as no data
};

// A gzip-compressed tar archive of `entries`, written as given (no name is cleaned up).
std::string make_archive(const std::vector<Entry>& entries) {
  // The compressed archive has to fit in these 8 MiB. Long runs of zeros do because gzip shrinks
  // them.
  std::vector<char> buffer(8 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, 0755);
    switch (e.kind) {
      case Entry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size() + e.zeros + e.hole));
        // Names the one region that holds data, from 0 to the end of the zeros. What the declared
        // size has beyond it is the hole: 10 bytes of content with a hole of 90 give a 100-byte
        // file with data in 0 to 10.
        if (e.hole > 0) archive_entry_sparse_add_entry(entry, 0, static_cast<la_int64_t>(e.content.size() + e.zeros));
        break;
      case Entry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::Kind::hardlink:
        // A hard link has no file type of its own; the link target set on a regular entry makes it
        // one.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    // Only files carry data. The hole is left out here, since the sparse map already describes it.
    if (e.kind == Entry::Kind::file) {
      archive_write_data(a, e.content.data(), e.content.size());
      const std::vector<char> zeros(1 << 20, '\0');
      // Written in pieces of at most 1 MiB, so a length of 2.5 MiB takes three writes of 1, 1 and
      // 0.5 MiB and a huge one needs no huge buffer.
      for (std::uint64_t left = e.zeros; left > 0; left -= std::min<std::uint64_t>(left, zeros.size()))
        archive_write_data(a, zeros.data(), std::min<std::uint64_t>(left, zeros.size()));
    }
    archive_entry_free(entry);
  }
  // Closing flushes the compressor and writes the end of the archive, so used is complete only
  // after it.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// Gives each test its own node, home folder, key pair and old program. The environment sends the
// certificate lookup, the runtime folder and the home folder to places under home_, so an update
// works on these and not on the user's own.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zero means libsodium was set up now and 1 that it already was; only a negative value is a
    // failure. The key pair needs it done first.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(key_.bytes.data(), secret_key_);
    // The environment already names this file, but it exists only from here on. With it the node's
    // certificate is accepted as a root.
    write_file(roots_, node_.certificate_pem());
    fs::create_directories(program_.parent_path());
    write_file(program_, "#!/bin/sh\necho old program\n");
    testing::write_recording_program(home_ / "new-program", record_);
  }

  // The signature file for `archive`: its version and the signature of `secret`.
  std::string signature_file(const std::string& archive, const std::string& version, const unsigned char* secret) {
    std::array<std::uint8_t, 32> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(archive.data()), archive.size());
    // The signature covers the version together with the archive's digest, so neither can be
    // exchanged alone.
    const auto message = release_signature_message(version, digest);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, message.data(), message.size(), secret);
    char encoded[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
    // Two lines: the version in plain text, then the signature in base64.
    return version + "\n" + encoded + "\n";
  }

  // Replaces both replies of the node, so a later call overrides an earlier one. Without a
  // signature its address answers 404, while the archive stays available.
  void serve(const std::string& archive, std::optional<std::string> signature) {
    node_.set_reply("/download/Tirna-linux.tar.gz", {.status = 200, .body = archive, .content_type = "application/gzip"});
    if (signature) {
      node_.set_reply("/download/Tirna-linux.tar.gz.sig", {.status = 200, .body = *signature, .content_type = "text/plain"});
    } else {
      node_.set_reply("/download/Tirna-linux.tar.gz.sig", {.status = 404, .body = "{}"});
    }
  }

  // Builds, signs and serves in one step with the key that settings() trusts, so what a test sees
  // refused is due to the version or the entries and not the signature.
  std::string release(const std::vector<Entry>& entries, const std::string& version = "0.7.17") {
    const std::string archive = make_archive(entries);
    serve(archive, signature_file(archive, version, secret_key_));
    return archive;
  }

  // The program inside is the recording script, which makes a successful start visible in record_.
  std::vector<Entry> good_entries() { return {{"tirna-0.7.17/", Entry::Kind::folder}, {"tirna-0.7.17/tirna", Entry::Kind::file, read_file(home_ / "new-program")}}; }

  // The installed version is 0.7.16, one below the default version of release().
  UpdateSettings settings() { return {program_, "0.7.16", key_}; }

  testnode::TestNode node_{{.tls = true}};
  // The paths below are built from home_ and the environment from those paths, so the order of
  // these declarations matters.
  TempFolder home_;
  fs::path roots_ = home_ / "roots.pem";
  fs::path runtime_ = home_ / "runtime";
  fs::path program_ = home_ / "app" / "tirna";
  fs::path record_ = home_ / "record";
  ScopedEnvironment environment_{{
      {"SSL_CERT_FILE", roots_.string()},
      {"SSL_CERT_DIR", std::nullopt},
      {"XDG_RUNTIME_DIR", runtime_.string()},
      {"HOME", home_.path().string()},
  }};
  ReleaseKey key_;
  unsigned char secret_key_[crypto_sign_SECRETKEYBYTES];
};

TEST(UpdateDownloadAddress, ReducesTheBaseAddress) {
  // Trailing slashes go, and so does a final "/install.html". The slash left in front of that name
  // is not trimmed again, so the fourth case ends in "//download".
  const std::pair<const char*, const char*> cases[] = {
      {"https://n.example/install.html", "https://n.example/download/Tirna-linux.tar.gz"},
      {"https://n.example", "https://n.example/download/Tirna-linux.tar.gz"},
      {"https://n.example//", "https://n.example/download/Tirna-linux.tar.gz"},
      {"https://n.example//install.html", "https://n.example//download/Tirna-linux.tar.gz"},
  };
  for (const auto& [base, address] : cases) EXPECT_EQ(update_download_address(base), address) << base;
}

TEST_F(Update, ASignedNewerReleaseReplacesTheProgramAndStartsIt) {
  release(good_entries());
  const auto updated = update_and_launch(node_.address() + "/install.html", settings());
  ASSERT_TRUE(updated) << updated.error().text();
  EXPECT_EQ(read_file(program_), read_file(home_ / "new-program"));
  // The new program is started with "--wait-pid" and the id of this process, the one that
  // performed the update.
  EXPECT_EQ(testing::wait_for_record(record_).at(1), std::to_string(::getpid()));
  EXPECT_EQ(testing::wait_for_record(record_).at(0), "--wait-pid");
  EXPECT_EQ(testing::entries(runtime_), std::vector<std::string>{}) << "the work folder is gone";
  // Nothing but the program may remain beside it, such as a partly written copy.
  EXPECT_EQ(testing::entries(program_.parent_path()), std::vector<std::string>{"tirna"});
}

TEST_F(Update, RefusesWhatIsNotSignedNewerAndSafeWritingNothingOutside) {
  unsigned char other_public[crypto_sign_PUBLICKEYBYTES];
  unsigned char other_secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(other_public, other_secret);
  const std::string good = make_archive(good_entries());
  const std::string program = read_file(home_ / "new-program");
  // Where an entry named "../../escaped" would land from two levels below the runtime folder; also
  // used as an absolute name and link target.
  const std::string outside = (runtime_ / "escaped").string();
  // A file above the runtime folder for the chain of links to aim at.
  write_file(home_ / "secret", "#!/bin/sh\necho not the program\n");
  // One text for too many bytes and too many entries, since it names both limits.
  const std::string too_large = common::message_error("gui-install-update-and-launch-13",
                                                      {{"bytes", std::to_string(kMaxReleaseBytes)},
                                                       {"entries", std::to_string(kMaxReleaseEntries)}})
                                    .text();

  // Without a signature the archive is not even fetched.
  serve(good, std::nullopt);
  const auto unsigned_release = update_and_launch(node_.address(), settings());
  ASSERT_FALSE(unsigned_release);
  // The detail of the failed download is left empty, so only the start of the message is compared.
  EXPECT_TRUE(unsigned_release.error().text().starts_with(
      common::message_error("gui-install-update-and-launch-4", {{"e", ""}}).text()));
  EXPECT_FALSE(node_.last_request("/download/Tirna-linux.tar.gz"));
  EXPECT_EQ(testing::entries(runtime_), std::vector<std::string>{});

  // serve is a function so that each release is built and put on the node only when its turn
  // comes; the cases share one node and overwrite each other's replies. The calls inside the
  // lambdas go to the fixture's methods.
  struct Case {
    const char* what;
    std::function<void()> serve;
    std::string error;
  };
  // The order follows the checks: signature, version, then the entries. Versions compare by
  // number, so 0.7.9 is older than 0.7.16 although it sorts after it as text. Links are refused
  // even where the target lies inside the archive, as the inner hard link shows. The two size
  // cases exceed the limit by the length of the program, once with real zeros and once with a
  // hole.
  const Case cases[] = {
      {"signed by another key", [&] { serve(good, signature_file(good, "0.7.17", other_secret)); },
       common::message_error("gui-install-update-and-launch-6").text()},
      {"signature of another archive",
       [&] { serve(good, signature_file(make_archive({{"tirna", Entry::Kind::file, "x"}}), "0.7.17", secret_key_)); },
       common::message_error("gui-install-update-and-launch-6").text()},
      {"a signature file that is not one", [&] { serve(good, "0.7.17\nnot base64!\n"); },
       common::message_error("gui-install-update-and-launch-5").text()},
      {"the same version", [&] { release(good_entries(), "0.7.16"); },
       common::message_error("gui-install-update-and-launch-7", {{"version", "0.7.16"}, {"current", "0.7.16"}}).text()},
      {"an older version", [&] { release(good_entries(), "0.7.9"); },
       common::message_error("gui-install-update-and-launch-7", {{"version", "0.7.9"}, {"current", "0.7.16"}}).text()},
      {"a name climbing out", [&] { release({{"../../escaped", Entry::Kind::file, program}, {"tirna", Entry::Kind::file, program}}); },
       common::message_error("gui-install-update-and-launch-9", {{"path", "../../escaped"}}).text()},
      {"an absolute name", [&] { release({{outside, Entry::Kind::file, program}, {"tirna", Entry::Kind::file, program}}); },
       common::message_error("gui-install-update-and-launch-9", {{"path", outside}}).text()},
      {"a link out, then a file through it",
       [&] { release({{"out", Entry::Kind::symlink, "../.."}, {"out/escaped", Entry::Kind::file, program}}); },
       common::message_error("gui-install-update-and-launch-12", {{"path", "out"}}).text()},
      {"an absolute link", [&] { release({{"tirna", Entry::Kind::symlink, outside}}); },
       common::message_error("gui-install-update-and-launch-12", {{"path", "tirna"}}).text()},
      // Each link's text stays inside; followed one through another they reach the folder above.
      {"a chain of links that each look safe",
       [&] {
         // Read as text, "upup/../secret" stays inside. Followed on disk, "here" is the folder
         // itself, "up" its parent and "upup" the parent of that, so the last link ends three
         // levels up. The error names "here" because the first link already ends the unpacking.
         release({{"here", Entry::Kind::symlink, "."},
                  {"up", Entry::Kind::symlink, "here/.."},
                  {"upup", Entry::Kind::symlink, "up/.."},
                  {"tirna", Entry::Kind::symlink, "upup/../secret"}});
       },
       common::message_error("gui-install-update-and-launch-12", {{"path", "here"}}).text()},
      {"a hard link out", [&] { release({{"tirna", Entry::Kind::hardlink, "../../escaped"}}); },
       common::message_error("gui-install-update-and-launch-12", {{"path", "tirna"}}).text()},
      {"a hard link inside",
       [&] { release({{"bin/tirna-0.7.17", Entry::Kind::file, program}, {"tirna", Entry::Kind::hardlink, "bin/tirna-0.7.17"}}); },
       common::message_error("gui-install-update-and-launch-12", {{"path", "tirna"}}).text()},
      {"a named pipe", [&] { release({{"tirna", Entry::Kind::fifo}}); },
       common::message_error("gui-install-update-and-launch-12", {{"path", "tirna"}}).text()},
      {"more bytes than a release may unpack to",
       [&] { release({{"tirna", Entry::Kind::file, program, kMaxReleaseBytes}}); }, too_large},
      {"a sparse file whose hole at its end makes it longer than a release may unpack to",
       [&] { release({{"tirna", Entry::Kind::file, program, 0, kMaxReleaseBytes}}); }, too_large},
      {"more entries than a release may have",
       [&] {
         // The program plus kMaxReleaseEntries empty files is one entry more than allowed.
         std::vector<Entry> many{{"tirna", Entry::Kind::file, program}};
         for (std::uint64_t i = 0; i < kMaxReleaseEntries; ++i) many.push_back({"f" + std::to_string(i)});
         release(many);
       },
       too_large},
      {"no program in it", [&] { release({{"readme", Entry::Kind::file, "x"}}); },
       common::message_error("gui-install-update-and-launch-1", {{"EXE_NAME", "tirna"}}).text()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.serve();
    const auto updated = update_and_launch(node_.address(), settings());
    EXPECT_FALSE(updated);
    // There is no error to read after a success, so the remaining checks are skipped and the next
    // case still runs.
    if (updated) continue;
    EXPECT_EQ(updated.error().text(), c.error);
    EXPECT_EQ(read_file(program_), "#!/bin/sh\necho old program\n");
    EXPECT_EQ(testing::entries(runtime_), std::vector<std::string>{});
    // symlink_status does not follow links, so a dangling link left at this place would be found
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    // Where "../../escaped" would land from a work folder directly inside the runtime folder.
    EXPECT_FALSE(fs::exists(home_ / "escaped"));
  }
  EXPECT_FALSE(fs::exists(record_)) << "nothing was started";
}

TEST_F(Update, OnlyHttpsIsFetchedAndFailuresEndTheOptionWithANonZeroStatus) {
  release(good_entries());
  // The same node and port under a plain http address. No request for the archive may arrive, so
  // the refusal comes from the address itself.
  const std::string plain = "http://127.0.0.1:" + std::to_string(node_.port());
  const auto updated = update_and_launch(plain, settings());
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().text(), common::message_error("gui-install-update-and-launch-2").text());
  EXPECT_FALSE(node_.last_request("/download/Tirna-linux.tar.gz"));

  {
    // With no root certificates at this path the node's certificate cannot be verified. The block
    // ends the override before the successful run further down.
    ScopedEnvironment untrusted({{"SSL_CERT_FILE", "/nonexistent/roots.pem"}});
    EXPECT_FALSE(update_and_launch(node_.address(), settings()));
  }
  std::ostringstream err;
  EXPECT_EQ(run_self_update(plain, settings(), err), 1);
  EXPECT_TRUE(err.str().starts_with("не обновилось: ")) << err.str();
  // A release key setting that failed is passed on as an error in place of the settings, and it
  // ends with status 1 as well.
  EXPECT_EQ(run_self_update(node_.address(), common::Result<UpdateSettings>(std::unexpected(common::Error("no key"))), err), 1);
  EXPECT_EQ(run_self_update(node_.address(), settings(), err), 0);
  // The program starts as a separate process, so its record has to be waited for.
  EXPECT_FALSE(testing::wait_for_record(record_).empty());
}

TEST_F(Update, TheReleaseKeySettingReplacesTheBuiltInKeyOrFails) {
  {
    ScopedEnvironment unset({{"TIRNA_RELEASE_KEY", std::nullopt}});
    EXPECT_EQ(release_key_setting(), builtin_release_key());
  }
  {
    // The variable holds the public key as hex digits, and it takes precedence over the built-in
    // key.
    ScopedEnvironment mine({{"TIRNA_RELEASE_KEY", common::to_hex(key_.bytes)}});
    EXPECT_EQ(release_key_setting(), key_);
  }
  // Three digits cannot make a key. The setting then fails and does not fall back to the built-in
  // key.
  ScopedEnvironment broken({{"TIRNA_RELEASE_KEY", "abc"}});
  ASSERT_FALSE(release_key_setting());
  EXPECT_EQ(release_key_setting().error().text(), common::message_error("gui-install-update-and-launch-10").text());
}

TEST_F(Update, TheUpdateThreadSendsItsOutcomeOnce) {
  // The plain http address is refused as such, so it does not matter whether anything listens on
  // the port.
  auto receiver = start_update("http://127.0.0.1:1", settings());
  std::optional<UpdateOutcome> outcome;
  // try_take does not block, so it is polled. The outcome is stored inside the condition because
  // taking it empties the receiver, as the last check of this part shows.
  ASSERT_TRUE(testing::wait_until([&] { return (outcome = receiver.try_take()).has_value(); }));
  ASSERT_TRUE(std::holds_alternative<UpdateFailed>(*outcome));
  EXPECT_EQ(std::get<UpdateFailed>(*outcome).text, common::message_error("gui-install-update-and-launch-2").text());
  EXPECT_EQ(receiver.try_take(), std::nullopt);

  release(good_entries());
  auto running = start_update(node_.address(), settings());
  // Each poll overwrites outcome, so the failure from the first run cannot be mistaken for the
  // result of this one.
  ASSERT_TRUE(testing::wait_until([&] { return (outcome = running.try_take()).has_value(); }));
  EXPECT_TRUE(std::holds_alternative<UpdateDone>(*outcome));

  // A sender that goes away without a word leaves the receiver as empty as a running update.
  auto [sender, silent] = make_update_channel();
  EXPECT_EQ(silent.try_take(), std::nullopt);
  { auto gone = std::move(sender); }
  EXPECT_EQ(silent.try_take(), std::nullopt);
}

}  // namespace
}  // namespace tirna::platform::desktop
