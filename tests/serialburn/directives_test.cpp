// The comment directives of a HEX file: the blocks, the settings table, the serial-number
// directive's grammar and checks, the values a range takes, the bytes and the source's advance.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "control/serialburn/burntexts.h"
#include "control/serialburn/hexcommentinfo.h"
#include "tests/support/testsupport.h"

namespace tethra::burn {
namespace {

class DirectivesTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile("counter.txt", "41\n"); }
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(folder_.File(name), std::ios::binary) << text;
  }
  std::string HexFile() const { return folder_.File("code.hex"); }
  THexCommentInfo ReadDirective(const std::string& line, bool* result = nullptr) {
    THexCommentInfo info;
    const bool read = info.ReadText(";hello\n;$\n\n" + line + "\n:00000001FF\n", HexFile());
    if (result)
      *result = read;
    return info;
  }
  test::TTempDir folder_;
};

TEST_F(DirectivesTest, MessageSettingsAndTargetBlocksAreTakenFromTheirPlaces) {
  struct TCase {
    const char* text;
    const char* message;
    std::vector<std::string> settings;
    const char* target;
  } cases[] = {
      {";first line\n; second\n;$\n;ERASEMODE = BULK\n;CPUWARN=FALSE\n\n:00000001FF\n",
       "first line\r second",
       {"ERASEMODE=BULK", "CPUWARN=FALSE"},
       ""},
      // No ";$": all leading comments are the message, none follows the data record.
      {";one\n;two\n:00000001FF\n", "one\rtwo", {}, ""},
      // An empty line ends the message; the comments after it are the settings.
      {";one\n\n;BURNMODE=NO EEPROM\n:00000001FF\n", "one", {"BURNMODE=NOEEPROM"}, ""},
      // A processor line after the data records still names the code's target.
      {";$\n:00000001FF\n;PIC18F452\n", "", {}, "PIC18F452"},
      {";PIC16F877A\n;$\n:00000001FF\n; dsPIC nothing\n;dsPIC30F4011\n",
       "PIC16F877A",
       {},
       "dsPIC30F4011"},
  };
  for (const TCase& c : cases) {
    THexCommentInfo info;
    EXPECT_TRUE(info.ReadText(c.text, HexFile())) << c.text;
    EXPECT_EQ(info.Message(), c.message) << c.text;
    EXPECT_EQ(info.SettingsLines(), c.settings) << c.text;
    EXPECT_EQ(info.Target(), c.target) << c.text;
  }
}

TEST_F(DirectivesTest, SettingsChangeOnlyWhatTheyNameWithAKnownValue) {
  THexCommentInfo info;
  info.ReadText(
      ";$\n;erasemode=LIMITED\n;PROGRAMMODE=FAST\n;BURNMODE=NO EEPROM\n;CPUWARN=TRUE\n"
      ";LOWVOLTWARN=FALSE\n;SHOWCOMPLETEMESSAGE=maybe\n;OTHER=1\n",
      HexFile());
  const TDirectiveSettings settings = info.Settings();
  EXPECT_EQ(settings.eraseMode, 1);
  EXPECT_EQ(settings.programMode, 0);
  EXPECT_EQ(settings.burnMode, 5);
  EXPECT_EQ(settings.showWarnings, true);
  EXPECT_EQ(settings.lowVoltageWarning, false);
  EXPECT_FALSE(settings.showCompleteMessage.has_value());
  const std::pair<const char*, int> burnModes[] = {
      {"PROGRAM,DATA,CONFIG", 7}, {"EEPROM", 2}, {"eeprom", -1}, {"PROGRAM", -1}};
  for (const auto& [value, mode] : burnModes) {
    info.ReadText(std::string(";$\n;BURNMODE=") + value + "\n", HexFile());
    const std::optional<uint8_t> burnMode = info.Settings().burnMode;
    EXPECT_EQ(burnMode ? int{*burnMode} : -1, mode) << value;
  }
}

TEST_F(DirectivesTest, SerialNumberDirectiveLinesAreReadOrRefused) {
  struct TCase {
    std::string line;
    bool valid;
    std::string message;  // the check's message when one refuses it
    uint32_t start = 0, end = 0;
    bool binary = true, eeprom = false;
    TSourceKind kind = TSourceKind::kNext;
  } cases[] = {
      {";BURNTIME 0x1FF0,0x1FF3 BINARY NEXT=\"1000\" PROMPT=\"Scan the label\"", true, "", 0x1FF0,
       0x1FF3},
      {";burntime 1FF0,1FF3 binary NEXT=\"0x3e8\"", true, "", 0x1FF0, 0x1FF3},
      {";BURNTIME 0x10,0x17 STRING EEPROM NEXTFILE=counter.txt LOG=\"burn log.txt\"", true, "",
       0x10, 0x17, false, true, TSourceKind::kNextFile},
      {";BURNTIME 0x10,0x11 UNICODESTR EEPROM LISTFILE=\"counter.txt\" LOG=l PROMPT=p", true, "",
       0x10, 0x11, false, true, TSourceKind::kListFile},
      // Malformed: no comma, unknown type, no source, unknown or extra tokens, bad numbers.
      {";BURNTIME 0x1FF0 BINARY NEXT=\"1\"", false, ""},
      {";BURNTIME 0x1FF0,0x1FF3 NUMBER NEXT=\"1\"", false, ""},
      {";BURNTIME 0x1FF0,0x1FF3 BINARY", false, ""},
      {";BURNTIME 0x1FF0,0x1FF3 BINARY EEPROM", false, ""},
      {";BURNTIME 0x1FF0,0x1FF3 BINARY NEXT=\"1\" COLOR=red", false, ""},
      {";BURNTIME 0x1FF0,0x1FF3 BINARY NEXT=\"1\" LOG=a PROMPT=b LOG=c", false, ""},
      {";BURNTIME 0xZZ,0x1FF3 BINARY NEXT=\"1\"", false, ""},
      // Out of range: reversed, beyond the EEPROM's 16-bit addresses, overflowing 32 bits,
      // longer than one patch.
      {";BURNTIME 0x1FF3,0x1FF0 BINARY NEXT=\"1\"", false, ""},
      {";BURNTIME 0xFFFF,0x10000 BINARY EEPROM NEXT=\"1\"", false, ""},
      {";BURNTIME 0x100000000,0x100000001 BINARY NEXT=\"1\"", false, ""},
      {";BURNTIME 0x0,0x1000 STRING NEXT=\"1\"", false, ""},
      // Checks with their messages.
      {";BURNTIME 0x0,0x3 BINARY NEXT=\"12G4\"", false,
       std::string(texts::kValueNotValid) + "12G4"},
      {";BURNTIME 0x0,0x3 BINARY NEXTFILE=missing.txt", false,
       std::string(texts::kFileMissing) + folder_.File("missing.txt")},
      {";BURNTIME 0x0,0x3 BINARY NEXT=\"1\" PROMPT=\"\"", false, texts::kPromptMissing},
      {";BURNTIME 0x0,0x3 BINARY NEXT=\"1\" LOG=", false, texts::kLogMissing},
  };
  for (const TCase& c : cases) {
    bool read = false;
    const THexCommentInfo info = ReadDirective(c.line, &read);
    EXPECT_EQ(read, c.valid) << c.line;
    EXPECT_EQ(info.DirectiveValid(), c.valid) << c.line;
    EXPECT_EQ(info.CheckMessage(), c.message) << c.line;
    if (!c.valid || !info.DirectiveValid())
      continue;
    const TSerialDirective& d = info.Directive();
    EXPECT_EQ(d.start, c.start) << c.line;
    EXPECT_EQ(d.end, c.end) << c.line;
    EXPECT_EQ(d.binary, c.binary) << c.line;
    EXPECT_EQ(d.eeprom, c.eeprom) << c.line;
    EXPECT_EQ(d.kind, c.kind) << c.line;
  }
  const THexCommentInfo full = ReadDirective(
      ";BURNTIME 0x10,0x17 STRING EEPROM NEXTFILE=counter.txt LOG=\"burn log.txt\" "
      "PROMPT=\"Scan the label\"");
  EXPECT_EQ(full.Directive().source, folder_.File("counter.txt"));
  EXPECT_EQ(full.Directive().logFile, folder_.File("burn log.txt"));
  EXPECT_EQ(full.Directive().prompt, "Scan the label");
  EXPECT_EQ(full.CurrentValue(), "41");
}

TEST_F(DirectivesTest, ARefusedDirectiveStopsTheReadingThere) {
  THexCommentInfo info;
  EXPECT_FALSE(
      info.ReadText(";$\n:00000001FF\n;BURNTIME 0,3 BINARY NEXT=\"zz\"\n;PIC18F452\n", HexFile()));
  EXPECT_FALSE(info.DirectiveValid());
  EXPECT_EQ(info.Target(), "");
}

TEST_F(DirectivesTest, ValuesMustFitTheRange) {
  struct TCase {
    const char* directive;
    const char* value;
    bool valid;
  } cases[] = {
      {"0,1 BINARY", "65535", true},      {"0,1 BINARY", "70000", false},
      {"0,1 BINARY", "0xFFFF", true},     {"0,0 BINARY", "256", false},
      {"0,3 BINARY", "4294967295", true}, {"0,7 BINARY", "4294967296", false},
      {"0,3 BINARY", "12a", false},       {"0,3 BINARY", "", false},
      {"0,3 BINARY", "-1", false},        {"0,3 BINARY", "99999999999999999999999", false},
      {"0,3 STRING", "ABCD", true},       {"0,3 STRING", "ABCDE", false},
      {"0,3 UNICODESTR", "AB", true},     {"0,3 UNICODESTR", "ABC", false},
      {"0,2 UNICODESTR", "A", false},
  };
  for (const TCase& c : cases) {
    const THexCommentInfo info =
        ReadDirective(std::string(";BURNTIME ") + c.directive + " NEXT=\"1\"");
    ASSERT_TRUE(info.DirectiveValid()) << c.directive;
    EXPECT_EQ(info.ValueValid(c.value), c.valid) << c.directive << " " << c.value;
  }
}

TEST_F(DirectivesTest, BytesFollowTheTargetAndTheMemory) {
  using B = std::vector<uint8_t>;
  struct TCase {
    const char* directive;
    const char* value;
    bool pic18;
    B bytes;
  } cases[] = {
      {"0,3 BINARY", "0x01020304", true, {4, 3, 2, 1}},
      {"0,5 BINARY EEPROM", "1000", false, {0xE8, 0x03, 0, 0, 0, 0}},
      {"0,1 BINARY", "1000", false, {0xE8, 0x34, 0x03, 0x34}},
      {"0,2 STRING", "AB", false, {'A', 0x34, 'B', 0x34, 0, 0x34}},
      {"0,3 STRING", "AB", true, {'0', '0', 'A', 'B'}},
      {"0,3 STRING EEPROM", "7", false, {'0', '0', '0', '7'}},
      {"0,3 UNICODESTR EEPROM", "7", false, {'0', 0, '7', 0}},
  };
  for (const TCase& c : cases) {
    const THexCommentInfo info =
        ReadDirective(std::string(";BURNTIME ") + c.directive + " NEXT=\"1\"");
    ASSERT_TRUE(info.DirectiveValid()) << c.directive;
    EXPECT_EQ(info.Bytes(c.value, c.pic18), c.bytes) << c.directive << " " << c.value;
  }
}

TEST_F(DirectivesTest, TheSourceAdvancesAfterItsValueWasUsed) {
  struct TCase {
    std::string directive;
    std::string content;
    std::string entered;
    std::optional<std::string> advanced;
  } cases[] = {
      {"NEXTFILE=counter.txt", "41\nnote\n", "", "42\nnote\n"},
      {"NEXTFILE=counter.txt", "41\r\n", "500", "501\r\n"},
      {"NEXTFILE=counter.txt", "0099\n", "", "0100\n"},
      {"NEXTFILE=counter.txt", "0099\n", "5", "0006\n"},
      {"NEXTFILE=counter.txt", "999\n", "5", "6\n"},
      {"NEXTFILE=counter.txt", "", "", std::nullopt},
      {"NEXTFILE=counter.txt", "abc\n", "", std::nullopt},
      {"LISTFILE=counter.txt", "A1\nA2\n", "", "A2\n"},
      {"LISTFILE=counter.txt", "A1", "", ""},
  };
  for (const TCase& c : cases) {
    const THexCommentInfo info = ReadDirective(";BURNTIME 0,3 BINARY " + c.directive);
    ASSERT_TRUE(info.DirectiveValid()) << c.directive;
    EXPECT_EQ(info.AdvancedContent(c.content, c.entered), c.advanced) << c.directive << c.content;
  }
  // NEXT: the value in every directive line is replaced, the closing quote kept.
  const std::string hex = ";$\n;BURNTIME 0,3 BINARY NEXT=\"9\"\r\n:00000001FF\r\n";
  THexCommentInfo info;
  ASSERT_TRUE(info.ReadText(hex, HexFile()));
  EXPECT_EQ(info.AdvancedContent(hex, ""),
            ";$\n;BURNTIME 0,3 BINARY NEXT=\"10\"\r\n:00000001FF\r\n");
  const std::string prompted = ";BURNTIME 0,3 BINARY NEXT=\"0x10\" PROMPT=\"Go on\"\n";
  ASSERT_TRUE(info.ReadText(prompted, HexFile()));
  // The value keeps its notation, also after an operator's decimal entry.
  EXPECT_EQ(info.AdvancedContent(prompted, ""),
            ";BURNTIME 0,3 BINARY NEXT=\"0x11\" PROMPT=\"Go on\"\n");
  EXPECT_EQ(info.AdvancedContent(prompted, "99"),
            ";BURNTIME 0,3 BINARY NEXT=\"0x64\" PROMPT=\"Go on\"\n");
}

}  // namespace
}  // namespace tethra::burn
