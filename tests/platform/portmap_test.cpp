// COM port numbers resolve through the port map: $TETHRA_PORTS_DIR, then the user's config
// folder, then /dev/ttyS<n-1>.
#include "platform/portmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using test::TScopedEnv;
using test::TTempDir;
using test::WriteTextFile;

// Points $TETHRA_PORTS_DIR and $XDG_CONFIG_HOME at fresh temporary folders and creates the user's
// ports folder under the latter. devices_ holds the files that map entries link to.
class PortMapTest : public ::testing::Test {
 protected:
  PortMapTest()
      : portsDir_("TETHRA_PORTS_DIR", mapDir_.Path()),
        configHome_("XDG_CONFIG_HOME", configDir_.Path()) {
    std::filesystem::create_directories(UserFolder());
  }
  // Built the same way UserPortsFolder builds it from XDG_CONFIG_HOME, as the last test checks.
  std::string UserFolder() const { return configDir_.Path() + "/tethra/ports"; }

  TTempDir mapDir_;
  TTempDir configDir_;
  TTempDir devices_;
  TScopedEnv portsDir_;
  TScopedEnv configHome_;
};

TEST_F(PortMapTest, EntriesResolveInOrderOfTheFolders) {
  WriteTextFile(devices_.File("ttyA"), "");
  WriteTextFile(devices_.File("ttyB"), "");
  // COM3 is linked in both folders to different targets, so the result shows which folder is
  // searched first.
  ASSERT_EQ(::symlink(devices_.File("ttyA").c_str(), mapDir_.File("com3").c_str()), 0);
  ASSERT_EQ(::symlink(devices_.File("ttyB").c_str(), (UserFolder() + "/com3").c_str()), 0);
  ASSERT_EQ(::symlink(devices_.File("ttyB").c_str(), (UserFolder() + "/com4").c_str()), 0);

  EXPECT_EQ(ResolveComPort(3), devices_.File("ttyA"));  // the ports folder wins
  EXPECT_EQ(ResolveComPort(4), devices_.File("ttyB"));  // then the user's folder
  EXPECT_EQ(ResolveComPort(5), "/dev/ttyS4");           // then the classic device
  // COM n maps to /dev/ttyS(n-1), so COM1 gives ttyS0.
  EXPECT_EQ(ResolveComPort(1), "/dev/ttyS0");
}

TEST_F(PortMapTest, TextEntryGivesItsNetworkUrl) {
  struct Case {
    const char* text;
    bool isUrl;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:4001\n", true},
      {"rfc2217://unit.local:7000\r\nsecond line\n", true},
      {"rfc2217://[::1]:9000", true},
      {"/dev/ttyUSB0\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    WriteTextFile(mapDir_.File("com9"), c.text);
    const std::string resolved = ResolveComPort(9);
    if (c.isUrl)
      EXPECT_EQ(resolved, std::string(c.text).substr(0, std::string(c.text).find_first_of("\r\n")));
    else
      EXPECT_EQ(resolved, mapDir_.File("com9")) << "a file without a URL names itself";
  }
}

TEST_F(PortMapTest, DanglingLinkNamesTheEntry) {
  ASSERT_EQ(::symlink("/nonexistent/device", mapDir_.File("com2").c_str()), 0);
  // A link whose target does not exist resolves to the entry's path, not to the missing target.
  EXPECT_EQ(ResolveComPort(2), mapDir_.File("com2"));
}

TEST_F(PortMapTest, SpecialFilesAndOverlongLinesAreNoUrlAndDoNotBlock) {
  // A FIFO without a writer and a link to /dev/zero would block or never end a reader; a first
  // line far longer than any URL is none either. Each entry names itself.
  ASSERT_EQ(::mkfifo(mapDir_.File("com1").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", mapDir_.File("com2").c_str()), 0);
  ASSERT_EQ(::mkfifo(devices_.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(devices_.File("fifo").c_str(), mapDir_.File("com3").c_str()), 0);
  // The first line is a URL followed by 5000 spaces, longer than any URL, so it is not taken as
  // one.
  WriteTextFile(mapDir_.File("com4"), "rfc2217://127.0.0.1:4001" + std::string(5000, ' ') + "x\n");
  // A FIFO placed directly in the map names itself. Links to a special file, /dev/zero or a FIFO,
  // resolve to their target without the target being read.
  EXPECT_EQ(ResolveComPort(1), mapDir_.File("com1"));
  EXPECT_EQ(ResolveComPort(2), "/dev/zero");
  EXPECT_EQ(ResolveComPort(3), devices_.File("fifo"));
  EXPECT_EQ(ResolveComPort(4), mapDir_.File("com4"));
}

TEST(PortMapFolders, UserFolderFollowsXdgThenHome) {
  {
    TScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(UserPortsFolder(), "/cfg/tethra/ports");
  }
  // An empty XDG_CONFIG_HOME counts as unset, so the folder falls back to $HOME/.config.
  TScopedEnv xdg("XDG_CONFIG_HOME", "");
  TScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(UserPortsFolder(), "/home/someone/.config/tethra/ports");
}

}  // namespace
}  // namespace tethra
