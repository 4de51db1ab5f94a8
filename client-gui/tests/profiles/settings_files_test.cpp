/*
 * Checks the small files that keep a user's settings: appearance, call quality, audio devices and
 * language, along with the palettes and the renaming of old profile folders. The tests put exact
 * bytes on disk, call the readers or savers, and compare the resulting values or bytes, so the
 * file format itself is pinned. Readers fall back to defaults on missing or unusable content,
 * while saving an appearance key merges it into what the file already holds. The fixture supplies
 * the folder under which the profiles lie.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop_test_support.hpp"
#include "gui_test_support.hpp"
#include "profiles/migrate.hpp"
#include "profiles/palettes.hpp"
#include "profiles/profile_name.hpp"
#include "profiles/profile_paths.hpp"
#include "profiles/settings_files.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::profiles_tests {
namespace {

namespace fs = std::filesystem;
using core::voice::MediaQuality;

// A file that can't be opened reads as an empty text, so a comparison fails instead of throwing.
// Binary mode keeps the bytes as they are.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the profile's folder when needed and replaces older content. The stream is a temporary,
// closed at the end of the statement, so the bytes are written before the code under test reads
// them.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The path helper asks profile_dir on each call, so tests and tested code agree on the place.
class SettingsFiles : public ::testing::Test {
 protected:
  testing::ProfilesFolder folder;
  const std::string profile = "anna@node";
  fs::path file(const char* name) const { return profile_dir(profile) / name; }
};

TEST_F(SettingsFiles, ProfilesLiveInTheDataHome) {
  EXPECT_EQ(profiles_root(), folder.path() / "tirna");
  EXPECT_EQ(profile_dir(profile), folder.path() / "tirna" / profile);
  EXPECT_FALSE(profile_has_store(profile));
  // An empty file is enough: the check looks for the store's presence, not its content.
  write_file(file("store.sqlite"), "");
  EXPECT_TRUE(profile_has_store(profile));
}

TEST_F(SettingsFiles, TheTemporaryFolderWarningFollowsWhereTheProfilesLie) {
  // The fixture's profiles lie in the temporary folder; this program does not.
  EXPECT_TRUE(profiles_in_temp_folder());
  // Moves the temporary folder instead of the profiles: they lie in "tirna", beside the new "tmp"
  // and no longer below the temporary folder.
  platform::desktop::testing::ScopedEnvironment elsewhere({{"TMPDIR", (folder.path() / "tmp").string()}});
  EXPECT_FALSE(profiles_in_temp_folder());
}

// Each save changes one key and keeps the rest, even "zebra", which the program doesn't know. The
// spaces of the old text disappear because the whole file is written anew.
TEST_F(SettingsFiles, AppearanceIsWrittenCompactWithSortedKeysKeepingUnknownOnes) {
  write_file(file("appearance.json"), R"({ "zebra": [1, 2], "notify": false })");
  save_appearance(profile, "palette", "slate");
  save_appearance(profile, "link_preview", true);
  EXPECT_EQ(read_file(file("appearance.json")), R"({"link_preview":true,"notify":false,"palette":"slate","zebra":[1,2]})");
}

TEST_F(SettingsFiles, AWriteReplacesTheFileThroughARename) {
  write_file(file("appearance.json"), R"({"notify":false})");
  // A second name for the old file: a write in place would change it too; a rename leaves it.
  fs::create_hard_link(file("appearance.json"), folder.path() / "old-appearance");
  save_appearance(profile, "notify", true);
  EXPECT_EQ(read_file(folder.path() / "old-appearance"), R"({"notify":false})");
  EXPECT_EQ(read_file(file("appearance.json")), R"({"notify":true})");
  // The second name was made outside the profile's folder, so appearance.json must be the single
  // entry here.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(profile_dir(profile))) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// Text after the closing brace spoils the whole file, so "slate" is not taken from the last case.
// The voice setting has no default of its own: nullopt means it was not stored, which differs from
// a stored false.
TEST_F(SettingsFiles, AppearanceValuesOfTheWrongKindGiveDefaults) {
  struct Case {
    const char* text;
    const char* palette;
    bool notify;
    bool notify_text;
    std::optional<bool> voice;
  };
  const Case cases[] = {
      {nullptr, "classic", true, false, std::nullopt},
      {R"({"palette":"Blue","notify":"no"})", "classic", true, false, std::nullopt},
      {R"({"palette":"blue","notify":false,"notify_text":true,"voice_encrypted_default":false})", "blue", false, true, false},
      {R"([1,2])", "classic", true, false, std::nullopt},
      {R"({"palette":"slate"} trailing)", "classic", true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case starts without a file, so the null case really tests a missing one.
    fs::remove(file("appearance.json"));
    if (c.text) write_file(file("appearance.json"), c.text);
    const Appearance a = read_appearance(profile);
    EXPECT_EQ(palette_named(a.palette).name, c.palette) << (c.text ? c.text : "no file");
    EXPECT_EQ(a.notify, c.notify) << (c.text ? c.text : "no file");
    EXPECT_EQ(a.notify_text, c.notify_text) << (c.text ? c.text : "no file");
    EXPECT_EQ(a.voice_encrypted_default, c.voice) << (c.text ? c.text : "no file");
  }
}

// An array, a text cut off midway and a bare string can't take a key, so the first save starts
// from an empty object and "slate" from the cut-off text is lost. The second save merges as usual.
// A missing file is not damaged.
TEST_F(SettingsFiles, AnAppearanceFileThatCannotBeUsedIsReplacedByTheSavedKey) {
  for (const char* text : {"[1,2]", R"({"palette":"slate","notify":fal)", "\"notify\""}) {
    write_file(file("appearance.json"), text);
    EXPECT_TRUE(settings_file_damaged(file("appearance.json")));
    save_appearance(profile, "notify", false);
    EXPECT_EQ(read_file(file("appearance.json")), R"({"notify":false})") << text;
    save_appearance(profile, "palette", "slate");
    EXPECT_EQ(read_file(file("appearance.json")), R"({"notify":false,"palette":"slate"})") << text;
    EXPECT_FALSE(read_appearance(profile).notify);
  }
  fs::remove(file("appearance.json"));
  EXPECT_FALSE(settings_file_damaged(file("appearance.json")));
  save_appearance(profile, "notify", true);
  EXPECT_EQ(read_file(file("appearance.json")), R"({"notify":true})");
}

// "LOW" is not "low", so it reads as Medium, just as the missing audio value does.
TEST_F(SettingsFiles, QualityNamesAreExact) {
  write_file(file("quality.json"), R"({"video":"LOW"})");
  EXPECT_EQ(read_quality(profile).video, MediaQuality::Medium);
  EXPECT_EQ(read_quality(profile).audio, MediaQuality::Medium);
  write_file(file("quality.json"), R"({"video":"low","audio":"high"})");
  EXPECT_EQ(read_quality(profile).video, MediaQuality::Low);
  EXPECT_EQ(read_quality(profile).audio, MediaQuality::High);
}

TEST_F(SettingsFiles, SaveQualityWritesTheCallsLayersValuesForTheSlotsProfile) {
  // save_quality takes no arguments: the profile comes from this slot and the values from the call
  // layer, so both have to be set first.
  set_profile_slot(profile);
  fs::create_directories(profile_dir(profile));
  core::voice::set_video_quality(MediaQuality::High);
  core::voice::set_audio_quality(MediaQuality::Low);
  save_quality();
  EXPECT_EQ(read_file(file("quality.json")), R"({"audio":"low","video":"high"})");
  // The call layer's values outlive the test, so they are put back to Medium for the tests that
  // follow in the same process.
  core::voice::set_video_quality(MediaQuality::Medium);
  core::voice::set_audio_quality(MediaQuality::Medium);
}

// A null or missing name affects only its own device. A value of the wrong kind spoils the file:
// with 5 as the input, the valid "Speaker" is dropped as well.
TEST_F(SettingsFiles, AudioDevicesReadNullMissingAndDamagedAsTheDefault) {
  struct Case {
    const char* text;
    std::optional<std::string> input;
    std::optional<std::string> output;
  };
  const Case cases[] = {
      {R"({"input":"Mic","output":null})", "Mic", std::nullopt},
      {R"({"output":"Speaker","other":1})", std::nullopt, "Speaker"},
      {R"({"input":5,"output":"Speaker"})", std::nullopt, std::nullopt},
      {R"({"input":"Mic"} x)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(file("audio-devices.json"), c.text);
    const auto devices = read_audio_devices(profile);
    EXPECT_EQ(devices.input, c.input) << c.text;
    EXPECT_EQ(devices.output, c.output) << c.text;
  }
  // The default is written as an explicit null, not by leaving the key out.
  save_audio_devices(profile, {std::nullopt, "Speaker"});
  EXPECT_EQ(read_file(file("audio-devices.json")), R"({"input":null,"output":"Speaker"})");
}

TEST_F(SettingsFiles, TheLanguageFileIsTrimmedAndWrittenBare) {
  EXPECT_FALSE(read_language_file());
  save_language_file("ru");
  EXPECT_EQ(read_file(language_file_path()), "ru");
  write_file(language_file_path(), "ru\n");
  // The newline that an editor may add must not become part of the language code.
  EXPECT_EQ(read_language_file(), "ru");
}

TEST_F(SettingsFiles, PalettesAreLookedUpByTheirExactName) {
  EXPECT_EQ(palette_named("graphite").name, "graphite");
  EXPECT_EQ(palette_named("Graphite").name, "classic");
  // Colours are checked by their place, so reordering the palettes or the colours in one fails
  // here.
  EXPECT_EQ(palette_named("classic").colors[5], (platform::ui::Color{0x9E, 0xA6, 0xA5, 0xAD}));
  EXPECT_EQ(palettes()[3].colors[11], (platform::ui::Color{0x6A, 0xB3, 0xF3, 0xFF}));
}

// Four cases: anna has a store and is renamed to "anna@node"; boris has none and stays; clara's
// new name is taken, so both folders stay untouched; "dan@node" already has the new form and must
// not be escaped once more into "dan_40node@node". The differing store contents show which folder
// ended up where.
TEST_F(SettingsFiles, OldProfileFoldersWithAStoreGetTheirNewName) {
  const fs::path root = profiles_root();
  write_file(root / "anna" / "store.sqlite", "a");
  write_file(root / "boris" / "notes.txt", "no store");
  write_file(root / "clara" / "store.sqlite", "old");
  write_file(root / profile_name_for("https://node", "clara") / "store.sqlite", "new");
  write_file(root / "dan@node" / "store.sqlite", "current");
  migrate_old_profiles("https://node");
  EXPECT_EQ(read_file(root / profile_name_for("https://node", "anna") / "store.sqlite"), "a");
  EXPECT_FALSE(fs::exists(root / "anna"));
  EXPECT_TRUE(fs::exists(root / "boris"));
  EXPECT_EQ(read_file(root / "clara" / "store.sqlite"), "old");
  EXPECT_EQ(read_file(root / profile_name_for("https://node", "clara") / "store.sqlite"), "new");
  EXPECT_TRUE(fs::exists(root / "dan@node"));
}

}  // namespace
}  // namespace tirna::gui::profiles_tests
