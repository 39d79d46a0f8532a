// The comment directives of a HEX file: the message shown before a download, the settings block
// (erase, program and burn modes, warnings), the code's target chip and the serial-number
// directive ";BURNTIME start,end TYPE [EEPROM] SOURCE [PROMPT=...] [LOG=...]". Pure reading and
// computing: the files that hold the next serial number are changed by TSerialStore, and the
// hosts (probectl, icdprog) talk to the ICD and to the operator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tethra::burn {

// Where the next serial number comes from.
enum class TSourceKind : uint8_t {
  kNext = 0,      // NEXT="value" in the HEX file itself
  kNextFile = 1,  // NEXTFILE=counter file: its first line is the number
  kListFile = 2,  // LISTFILE=list file: its first line is the value, used once
};

// What the settings block asks for; an absent setting leaves the program's own as it is.
struct TDirectiveSettings {
  std::optional<uint8_t> eraseMode;    // 0 bulk, 1 when needed, 2 no erase
  std::optional<uint8_t> programMode;  // 1 normal, 0 fast
  std::optional<uint8_t> burnMode;     // bits: 1 program, 2 EEPROM, 4 configuration
  std::optional<bool> showWarnings;
  std::optional<bool> lowVoltageWarning;
  std::optional<bool> showCompleteMessage;
};

// The serial-number directive once read and checked.
struct TSerialDirective {
  uint32_t start = 0;
  uint32_t end = 0;
  bool binary = true;
  bool eeprom = false;
  bool wideCharacters = false;
  TSourceKind kind = TSourceKind::kNext;
  std::string source;  // the NEXT value, or the full path of the counter or list file
  std::string prompt;  // empty: no prompt
  std::string logFile;
  uint32_t Size() const { return end - start + 1; }
};

// A number typed or stored as decimal, or hexadecimal after "0x" or "$"; none for anything
// else, a sign, or more than 64 bits.
std::optional<uint64_t> ParseInteger(const std::string& text);
// Blanks, tabs and line ends removed from both ends.
std::string Trimmed(const std::string& text);
// The value that follows text in its own notation, so that a counter keeps the form it was
// written in: after "0x", "0X" or "$" the hexadecimal digits count up in base 16, keeping the
// prefix, the digits' case and their width ("0x1F" -> "0x20", "$00ff" -> "$0100"); otherwise
// the decimal digits at the end count up, keeping the text before them and their width ("007"
// -> "008", "SN0001" -> "SN0002", "SN9999" -> "SN10000"). No 64-bit limit. None when the text
// does not end in a digit (nothing to count up).
std::optional<std::string> NextValue(const std::string& text);
// number written the way model is: hexadecimal with model's prefix and case when model is a
// prefixed hexadecimal number, else decimal; zero-padded to model's width when model's digits
// are ("007", "0x00FF").
std::string InNotationOf(uint64_t number, const std::string& model);

// The two comment blocks at the head of a HEX file. The message block: the comment lines up to
// the first line that is no comment or is ";$", joined with "\r", every ";" removed, trimmed.
// The settings block: the comment lines after that line up to the next line that is no comment,
// each without its ";" and without blanks (name=value lines).
struct THexCommentBlocks {
  std::string message;
  std::vector<std::string> settings;
};
// comment, when given, sees the text after the ";" of every comment line (trimmed line) in file
// order, also beyond the blocks; false from it ends the reading after that line.
THexCommentBlocks ReadHexCommentBlocks(
    std::string_view text, const std::function<bool(const std::string&)>& comment = nullptr);

class THexCommentInfo {
 public:
  // True when the file could be opened and no serial-number directive was refused.
  bool Read(const std::string& hexFile);
  // The same for text already in memory; hexFile names the file (for relative names).
  bool ReadText(const std::string& text, const std::string& hexFile);

  const std::string& FileName() const { return fileName_; }
  const std::string& Target() const { return target_; }
  const std::string& Message() const { return message_; }
  const std::vector<std::string>& SettingsLines() const { return settings_; }
  TDirectiveSettings Settings() const;
  bool DirectiveValid() const { return directive_.has_value(); }
  const TSerialDirective& Directive() const { return *directive_; }
  // The message of a directive refused by one of its checks (caption "ICD"); empty otherwise.
  const std::string& CheckMessage() const { return checkMessage_; }
  // The text of the directive after its keyword.
  const std::string& DirectiveText() const { return directiveText_; }

  // The value to burn: the NEXT value, or the first line of the counter or list file.
  std::optional<std::string> CurrentValue() const;
  // Whether the text fits the range as the directive's type says.
  bool ValueValid(const std::string& text) const;
  // The bytes to write: n words of RETLW k for program memory of a non-PIC18 target, else n
  // bytes. value must be valid.
  std::vector<uint8_t> Bytes(const std::string& value, bool pic18) const;
  // The source file's new content after value (entered, or the stored one when empty) was
  // used, the counted value in the stored one's notation (see NextValue); none when the source
  // is to be left as it is: an empty counter, or a stored value that cannot be counted up
  // (the burner refuses a burn of such a stored value, which would burn it twice).
  std::optional<std::string> AdvancedContent(const std::string& content,
                                             const std::string& entered) const;
  // Another counter or list file in place of the directive's source (icdprog --serial-from).
  void SetSource(TSourceKind kind, const std::string& file);
  // Whether Read checks that the directive's own counter or list file exists (true by default;
  // kept across reads). Off for a caller that replaces the source anyway.
  void SetCheckSourceFile(bool check) { checkSourceFile_ = check; }
  bool ChecksSourceFile() const { return checkSourceFile_; }
  // The file that holds the next value: the HEX file itself for NEXT.
  std::string SourceFile() const;

 private:
  void ExamineComment(const std::string& text);
  bool ParseDirective(const std::string& text);
  bool CheckSourceAndOptions(const std::vector<std::string>& tokens, size_t next,
                             TSerialDirective& directive);
  std::string Resolved(const std::string& name) const;

  std::string fileName_;
  std::string target_;
  std::string message_;
  std::vector<std::string> settings_;
  std::string directiveText_;
  std::string checkMessage_;
  bool wideCharacters_ = false;
  bool refused_ = false;
  bool checkSourceFile_ = true;
  std::optional<TSerialDirective> directive_;
};

}  // namespace tethra::burn
