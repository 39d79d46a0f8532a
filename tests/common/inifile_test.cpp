// Windows ini semantics on real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/inifile.h"

namespace tethra {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/inifile_test.XXXXXX";
    folder = mkdtemp(pattern);
    path = folder / "quill.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string Read() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path folder;
  std::filesystem::path path;
};

TEST_F(IniFileTest, NamesMatchWithoutCaseAndTheFirstMatchWins) {
  Write(
      "; settings\r\n[ICD-SERIAL]\r\nPORT=COM3\r\nport=COM9\r\n BAUD_RATE = 57600 \r\n"
      "[icd-serial]\r\nPORT=COM7\r\n");
  const TIniFile ini(path.string());
  EXPECT_EQ(ini.ReadString("ICD-Serial", "Port", "COM1"), "COM3");
  EXPECT_EQ(ini.ReadInteger("icd-serial", "baud_rate", 115200), 57600);
  EXPECT_EQ(ini.ReadString("ICD-USB", "PORT", "USB"), "USB");
  EXPECT_EQ(ini.ReadSection("ICD-SERIAL"), (std::vector<std::string>{"PORT", "port", "BAUD_RATE"}));
  EXPECT_TRUE(ini.SectionExists("Icd-Serial"));
  EXPECT_FALSE(ini.ValueExists("ICD-SERIAL", "HALT_PERIPHERALS"));
}

TEST_F(IniFileTest, ValuesOfTheWrongFormGiveTheDefault) {
  Write("[s]\nnum=12x\nhex=0x1F\nempty=\nyes=TRUE\nno=false\nmaybe=perhaps\none=1\n");
  const TIniFile ini(path.string());
  EXPECT_EQ(ini.ReadInteger("s", "num", -1), -1);
  EXPECT_EQ(ini.ReadInteger("s", "hex", -1), 0x1F);
  EXPECT_EQ(ini.ReadInteger("s", "empty", 7), 7);
  EXPECT_TRUE(ini.ReadBool("s", "yes", false));
  EXPECT_FALSE(ini.ReadBool("s", "no", true));
  EXPECT_TRUE(ini.ReadBool("s", "maybe", true));
  EXPECT_TRUE(ini.ReadBool("s", "one", false));
  EXPECT_EQ(ini.ReadString("s", "empty", "d"), "");
}

TEST_F(IniFileTest, WritingKeepsUntouchedLinesCommentsAndOrder) {
  Write("; top comment\n[A]\nx=1\n\n[B]\n; keep me\ny=2\n");
  TIniFile ini(path.string());
  ini.WriteString("b", "Y", "3");
  ini.WriteString("A", "z", "new");
  ini.WriteBool("C", "HALT_PERIPHERALS", true);
  ini.UpdateFile();
  EXPECT_EQ(
      Read(),
      "; top comment\n[A]\nx=1\nz=new\n\n[B]\n; keep me\nY=3\n\n[C]\nHALT_PERIPHERALS=True\n");
  const TIniFile again(path.string());
  EXPECT_TRUE(again.ReadBool("c", "halt_peripherals", false));
}

TEST_F(IniFileTest, DeletingKeysAndSections) {
  Write("[A]\nx=1\ny=2\n[B]\nz=3\n");
  TIniFile ini(path.string());
  ini.DeleteKey("a", "X");
  ini.EraseSection("b");
  ini.UpdateFile();
  EXPECT_EQ(Read(), "[A]\ny=2\n");
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedOnWrite) {
  TIniFile ini((folder / "new.ini").string());
  EXPECT_EQ(ini.ReadString("dir", "Database", "default"), "default");
  ini.WriteString("dir", "Database", "/opt/tethra/share");
  ini.UpdateFile();
  EXPECT_EQ(TIniFile((folder / "new.ini").string()).ReadString("DIR", "database", ""),
            "/opt/tethra/share");
}

TEST_F(IniFileTest, SpecialFilesReadEmptyWithoutBlocking) {
  // A FIFO without a writer would block the reader; /dev/zero would never end.
  const std::filesystem::path fifo = folder / "fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path zero = folder / "zero.ini";
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const auto& special : {fifo, zero, folder}) {
    TIniFile ini(special.string());
    EXPECT_EQ(ini.ReadString("dir", "Database", "default"), "default") << special;
    EXPECT_FALSE(ini.SectionExists("dir")) << special;
  }
  // A link to a regular file still reads.
  Write("[dir]\nDatabase=/opt\n");
  const std::filesystem::path linked = folder / "linked.ini";
  std::filesystem::create_symlink(path, linked);
  EXPECT_EQ(TIniFile(linked.string()).ReadString("dir", "Database", ""), "/opt");
}

TEST_F(IniFileTest, FailedWriteRaisesAndLeavesTheOldFile) {
  Write("[A]\nx=1\n");
  TIniFile ini((folder / "missing-folder" / "quill.ini").string());
  ini.WriteString("A", "x", "2");
  EXPECT_THROW(ini.UpdateFile(), std::runtime_error);
  EXPECT_EQ(Read(), "[A]\nx=1\n");
}

}  // namespace
}  // namespace tethra
