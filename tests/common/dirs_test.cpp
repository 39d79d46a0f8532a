// The install map on real folders: where the install folder is, the Linux defaults, the
// redirections of directories.ini, the choice between devices4.dat and devices4p.dat, and the
// build tree's own map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/pc_dirs.h"

namespace fs = std::filesystem;

namespace tethra {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class InstallDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dirs_test.XXXXXX";
    root = fs::path(mkdtemp(pattern)).string() + "/";
    install = root + "install/";
    fs::create_directories(install + "bin");
    fs::create_directories(install + "lib");
    dataHome.emplace("XDG_DATA_HOME", root + "xdg");
  }
  void TearDown() override {
    dataHome.reset();
    fs::remove_all(root);
  }

  void WriteIni(const std::string& text) { std::ofstream(install + "directories.ini") << text; }
  static void Touch(const std::string& path, int ageSeconds) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  }

  std::string root;
  std::string install;
  std::optional<ScopedEnv> dataHome;
};

TEST_F(InstallDirsTest, InstallFolderIsTheProgramFolderOrItsParent) {
  EXPECT_EQ(TInstallDirs(install + "bin").InstallDir(), install) << "bin has no lib sub-folder";
  EXPECT_EQ(TInstallDirs(install + "bin/").InstallDir(), install);
  EXPECT_EQ(TInstallDirs(install).InstallDir(), install) << "install has a lib sub-folder";
  EXPECT_EQ(TInstallDirs(install + "bin/../bin").InstallDir(), install);
}

TEST_F(InstallDirsTest, DefaultsFollowTheLinuxLayout) {
  TInstallDirs dirs(install + "bin");
  EXPECT_FALSE(dirs.DirectoriesIniFound());
  EXPECT_EQ(dirs.UtilDir(), install + "share/tethra/");
  EXPECT_EQ(dirs.SmeltDir(), install + "share/tethra/");
  EXPECT_EQ(dirs.RookDir(), install + "share/tethra/");
  EXPECT_EQ(dirs.DllDir(), install + "lib/");
  EXPECT_EQ(dirs.DriverLibraryPath("tethrau"), install + "lib/libtethrau.so");
  EXPECT_EQ(dirs.AppDataDir(), root + "xdg/tethra/");
  EXPECT_TRUE(fs::is_directory(root + "xdg/tethra")) << "the data folder is created on first use";
  EXPECT_EQ(dirs.ChipDatabasePath(), install + "share/tethra/devices4.dat");
}

TEST_F(InstallDirsTest, DataFolderFallsBackToHomeAndThenToTheInstallFolder) {
  ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
  {
    ScopedEnv home("HOME", root + "home");
    EXPECT_EQ(TInstallDirs(install).AppDataDir(), root + "home/.local/share/tethra/");
  }
  {
    // A data folder that cannot be created: its parent is a regular file.
    std::ofstream(root + "blocked") << "x";
    ScopedEnv home("HOME", root + "blocked");
    EXPECT_EQ(TInstallDirs(install).AppDataDir(), install);
  }
  ScopedEnv relative("XDG_DATA_HOME", "relative/path");
  ScopedEnv noHome("HOME", std::nullopt);
  EXPECT_EQ(TInstallDirs(install).AppDataDir(), install);
}

TEST_F(InstallDirsTest, DirectoriesIniRedirectsFoldersWithValuesUsedAsWritten) {
  WriteIni("[dir]\nappdata=" + root + "data/\nutil=" + root + "util/\ndll=" + root +
           "libs/\nsmelt=" + root + "smelt\nrook=" + root + "rook/\nwizard=" + root +
           "wizard/\n[other]\nutil=/elsewhere/\n");
  TInstallDirs dirs(install + "bin");
  EXPECT_TRUE(dirs.DirectoriesIniFound());
  EXPECT_EQ(dirs.AppDataDir(), root + "data/");
  EXPECT_FALSE(fs::exists(root + "data")) << "a redirected data folder is not created";
  EXPECT_EQ(dirs.UtilDir(), root + "util/");
  EXPECT_EQ(dirs.DllDir(), root + "libs/");
  EXPECT_EQ(dirs.SmeltDir(), root + "smelt") << "no separator is added";
  EXPECT_EQ(dirs.RookDir(), root + "rook/");
  EXPECT_EQ(dirs.DirectoryValue("wizard"), root + "wizard/");
  EXPECT_EQ(dirs.DirectoryValue("hawk"), "");
  EXPECT_EQ(dirs.DirectoryValue("nonsense"), "");
  EXPECT_EQ(dirs.DriverLibraryPath("tethra"), root + "libs/libtethra.so");
}

TEST_F(InstallDirsTest, DevelopmentFolderHoldsOneFolderPerLibrary) {
  WriteIni("[dir]\ndebug=" + root + "dev/\n");
  TInstallDirs dirs(install);
  EXPECT_EQ(dirs.DriverLibraryPath("tethra"), root + "dev/tethra/libtethra.so");
  EXPECT_EQ(dirs.DriverLibraryPath("tethrau"), root + "dev/tethrau/libtethrau.so");
}

TEST_F(InstallDirsTest, QuillIniPrefersTheDataFolderThenTheCompilerFolder) {
  TInstallDirs neither(install);
  EXPECT_EQ(neither.QuillIniPath(), root + "xdg/tethra/quill.ini");

  Touch(install + "share/tethra/quill.ini", 0);
  TInstallDirs smeltOnly(install);
  EXPECT_EQ(smeltOnly.QuillIniPath(), install + "share/tethra/quill.ini");

  Touch(root + "xdg/tethra/quill.ini", 0);
  TInstallDirs both(install);
  EXPECT_EQ(both.QuillIniPath(), root + "xdg/tethra/quill.ini");
}

TEST_F(InstallDirsTest, NewerDatabaseIsUsedOnlyWhenItIsLater) {
  const std::string data = root + "xdg/tethra/";
  const std::string util = install + "share/tethra/";
  const struct {
    const char* label;
    std::optional<int> dataStandard, dataNewer, utilStandard, utilNewer;  // ages in seconds
    std::string expected;
  } cases[] = {
      {"nothing anywhere", {}, {}, {}, {}, util + "devices4.dat"},
      {"only the standard file", {}, {}, 100, {}, util + "devices4.dat"},
      {"newer file is later", {}, {}, 100, 10, util + "devices4p.dat"},
      {"newer file is older", {}, {}, 10, 100, util + "devices4.dat"},
      {"standard file missing", {}, {}, {}, 100, util + "devices4p.dat"},
      {"data folder copy wins", 100, {}, 10, {}, data + "devices4.dat"},
      {"data newer vs util standard", {}, 50, 100, {}, data + "devices4p.dat"},
      {"data standard newer than util newer", 10, {}, {}, 50, data + "devices4.dat"},
  };
  for (const auto& c : cases) {
    fs::remove_all(data);
    fs::remove_all(util);
    if (c.dataStandard)
      Touch(data + "devices4.dat", *c.dataStandard);
    if (c.dataNewer)
      Touch(data + "devices4p.dat", *c.dataNewer);
    if (c.utilStandard)
      Touch(util + "devices4.dat", *c.utilStandard);
    if (c.utilNewer)
      Touch(util + "devices4p.dat", *c.utilNewer);
    EXPECT_EQ(TInstallDirs(install).ChipDatabasePath(), c.expected) << c.label;
  }
}

TEST_F(InstallDirsTest, ProcessWideMapFollowsInitInstallDirs) {
  WriteIni("[dir]\nutil=" + root + "util/\n");
  InitInstallDirs(install + "bin");
  EXPECT_EQ(GetInstallDir(), install);
  EXPECT_TRUE(DirectoriesIniFound());
  EXPECT_EQ(GetUtilDir(), root + "util/");
  EXPECT_EQ(GetChipDatabasePath(), root + "util/devices4.dat");
  EXPECT_EQ(GetDllDir(), install + "lib/");
  EXPECT_EQ(GetDriverLibraryPath("tethra"), install + "lib/libtethra.so");
  EXPECT_EQ(GetDirectoryValue("util"), root + "util/");
  InitInstallDirs(root);
  EXPECT_FALSE(DirectoriesIniFound());
}

TEST(BuildTreeInstallMap, ProgramsOfTheBuildTreeFindTheDatabaseTheBuildMade) {
  InitInstallDirs(TETHRA_BIN_DIR);
  const std::string build = fs::path(TETHRA_BUILD_DIR).lexically_normal().string() + "/";
  EXPECT_EQ(GetInstallDir(), build);
  EXPECT_TRUE(DirectoriesIniFound());
  EXPECT_EQ(GetChipDatabasePath(), build + "share/tethra/devices4.dat");
  EXPECT_TRUE(fs::is_regular_file(GetChipDatabasePath()));
  EXPECT_EQ(GetDriverLibraryPath("tethra"), build + "lib/libtethra.so");
  EXPECT_EQ(GetAppDataDir(), build + "appdata/");
}

TEST(InstallMapText, StripWhitespaceRemovesOnlyTheFourBlanks) {
  EXPECT_EQ(StripWhitespace(" a\tb\r\nc d\v"), "abcd\v");
  EXPECT_EQ(StripWhitespace(""), "");
}

TEST(InstallMapText, ParseHexAfterXReadsTheNumberAfterTheFirstLowercaseX) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"0x1F", 0x1F},
      {"  0x00ff  ", 0xFF},
      {"1F", 0x1F},
      {"0X1F", -1},
      {"abc", 0xABC},
      {"0x", 0},
      {"", 0},
      {"   ", 0},
      {"0xG1", -1},
      {"0x1 2", -1},
      {"id x 3fff ", 0x3FFF},
      {"x1x2", -1},
      {"0xFFFFFFFF", 0xFFFFFFFF},
      {"0x100000000", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseHexAfterX(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tethra
