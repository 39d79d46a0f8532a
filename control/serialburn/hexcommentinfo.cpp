#include "control/serialburn/hexcommentinfo.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/asciicase.h"
#include "control/serialburn/burntexts.h"

namespace tethra::burn {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Double quotes turned into blanks, then trimmed.
std::string Unquoted(std::string text) {
  std::replace(text.begin(), text.end(), '"', ' ');
  return Trimmed(text);
}

// The digits after the first "x" when there is one.
std::string AfterX(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  return x == std::string::npos ? text : text.substr(x + 1);
}

std::optional<uint32_t> ParseHex32(const std::string& token) {
  const std::string digits = AfterX(token);
  if (digits.empty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      }))
    return std::nullopt;
  return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

// Tokens separated by blanks; a blank inside double quotes does not separate and the quotes stay.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string token;
  bool quoted = false;
  for (char c : text) {
    if (c == '"')
      quoted = !quoted;
    if (!quoted && IsBlank(c)) {
      if (!token.empty())
        tokens.push_back(std::move(token));
      token.clear();
      continue;
    }
    token += c;
  }
  if (!token.empty())
    tokens.push_back(std::move(token));
  return tokens;
}

// "KEY=value" with KEY compared without regard to case; the value after the first "=".
std::optional<std::string> ValueOf(const std::string& token, const std::string& key) {
  const size_t equals = token.find('=');
  if (equals == std::string::npos || tethra::AsciiUpper(token.substr(0, equals)) != key)
    return std::nullopt;
  return token.substr(equals + 1);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

bool IsComment(const std::string& trimmed) {
  return !trimmed.empty() && trimmed[0] == ';';
}

std::string WithoutChar(std::string text, char removed) {
  text.erase(std::remove(text.begin(), text.end(), removed), text.end());
  return text;
}

}  // namespace

std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first]))
    ++first;
  while (last > first && IsBlank(text[last - 1]))
    --last;
  return text.substr(first, last - first);
}

std::optional<uint64_t> ParseInteger(const std::string& typed) {
  const std::string text = Trimmed(typed);
  int base = 10;
  std::string digits = text;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    digits = text.substr(2);
  } else if (text.starts_with("$")) {
    base = 16;
    digits = text.substr(1);
  }
  if (digits.empty())
    return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                          : -1;
    if (digit < 0)
      return std::nullopt;
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
      return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

namespace {

bool IsDecimal(char c) {
  return c >= '0' && c <= '9';
}

// digits (all valid in base) plus one, as long as before or longer by a carry.
std::string CountedUp(std::string digits, int base, bool lower) {
  const char* const symbols = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  for (size_t i = digits.size(); i-- > 0;) {
    const char c = digits[i];
    const int digit =
        IsDecimal(c) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    if (digit + 1 < base) {
      digits[i] = symbols[digit + 1];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// The length of a "0x", "0X" or "$" prefix followed by hexadecimal digits only; 0 for none.
size_t HexPrefix(const std::string& text) {
  const size_t prefix = text.starts_with("0x") || text.starts_with("0X") ? 2
                        : text.starts_with("$")                          ? 1
                                                                         : 0;
  if (prefix == 0 || text.size() == prefix ||
      !std::all_of(text.begin() + static_cast<long>(prefix), text.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
    return 0;
  return prefix;
}

// Digits written to a width: more than one, the first a zero ("007", "00FF").
bool ZeroPadded(const std::string& digits) {
  return digits.size() > 1 && digits.front() == '0';
}

bool HasLowerHexDigit(const std::string& digits) {
  return std::any_of(digits.begin(), digits.end(), [](char c) { return c >= 'a' && c <= 'f'; });
}

}  // namespace

std::optional<std::string> NextValue(const std::string& value) {
  const std::string text = Trimmed(value);
  if (const size_t prefix = HexPrefix(text); prefix != 0) {
    const std::string digits = text.substr(prefix);
    return text.substr(0, prefix) + CountedUp(digits, 16, HasLowerHexDigit(digits));
  }
  size_t first = text.size();
  while (first > 0 && IsDecimal(text[first - 1]))
    --first;
  if (first == text.size())
    return std::nullopt;
  return text.substr(0, first) + CountedUp(text.substr(first), 10, false);
}

std::string InNotationOf(uint64_t number, const std::string& value) {
  const std::string model = Trimmed(value);
  std::ostringstream text;
  if (const size_t prefix = HexPrefix(model); prefix != 0) {
    const std::string digits = model.substr(prefix);
    text << (HasLowerHexDigit(digits) ? std::nouppercase : std::uppercase) << std::hex;
    if (ZeroPadded(digits)) {
      text.width(static_cast<std::streamsize>(digits.size()));
      text.fill('0');
    }
    text << number;
    return model.substr(0, prefix) + text.str();
  }
  if (ZeroPadded(model) && std::all_of(model.begin(), model.end(), IsDecimal)) {
    text.width(static_cast<std::streamsize>(model.size()));
    text.fill('0');
  }
  text << number;
  return text.str();
}

bool THexCommentInfo::Read(const std::string& hexFile) {
  std::ifstream in(hexFile, std::ios::binary);
  if (!in) {
    const bool checkSourceFile = checkSourceFile_;
    *this = THexCommentInfo();
    checkSourceFile_ = checkSourceFile;
    fileName_ = hexFile;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ReadText(text.str(), hexFile);
}

THexCommentBlocks ReadHexCommentBlocks(std::string_view text,
                                       const std::function<bool(const std::string&)>& comment) {
  THexCommentBlocks blocks;
  enum class TBlock { kMessage, kSettings, kRest } block = TBlock::kMessage;
  for (const std::string& raw : SplitLines(std::string(text))) {
    const std::string line = Trimmed(raw);
    const bool isComment = IsComment(line);
    if (block == TBlock::kMessage) {
      // The line that ends the message block is read but not part of it.
      if (!isComment || Trimmed(line.substr(1)) == "$")
        block = TBlock::kSettings;
      else
        blocks.message += line.substr(1) + "\r";
    } else if (block == TBlock::kSettings) {
      if (isComment) {
        std::string setting = line.substr(1);
        for (char blank : {' ', '\t', '\r', '\n'})
          setting = WithoutChar(setting, blank);
        blocks.settings.push_back(setting);
      } else {
        block = TBlock::kRest;
      }
    }
    if (isComment && comment && !comment(line.substr(1)))
      break;
    // Without a reader of the other comments nothing after the blocks matters.
    if (block == TBlock::kRest && !comment)
      break;
  }
  blocks.message = Trimmed(WithoutChar(blocks.message, ';'));
  return blocks;
}

bool THexCommentInfo::ReadText(const std::string& text, const std::string& hexFile) {
  const bool checkSourceFile = checkSourceFile_;
  *this = THexCommentInfo();
  checkSourceFile_ = checkSourceFile;
  fileName_ = hexFile;
  THexCommentBlocks blocks = ReadHexCommentBlocks(text, [this](const std::string& comment) {
    ExamineComment(comment);
    return !refused_;
  });
  message_ = std::move(blocks.message);
  settings_ = std::move(blocks.settings);
  target_ = Trimmed(WithoutChar(target_, ';'));
  if (directive_)
    directive_->wideCharacters = directive_->wideCharacters || wideCharacters_;
  return !refused_;
}

void THexCommentInfo::ExamineComment(const std::string& text) {
  if (tethra::AsciiUpper(text.substr(0, 8)) == "BURNTIME") {
    directiveText_ = text.size() > 9 ? text.substr(9) : std::string();
    directive_.reset();
    refused_ = !ParseDirective(directiveText_);
  } else if (text.find("SSUNICODE") != std::string::npos) {
    wideCharacters_ = true;
  } else if (tethra::AsciiUpper(text.substr(0, 3)) == "PIC" ||
             tethra::AsciiUpper(text.substr(0, 5)) == "DSPIC") {
    target_ = text;
  }
}

bool THexCommentInfo::ParseDirective(const std::string& text) {
  const std::vector<std::string> tokens = Tokens(text);
  if (tokens.size() < 3)
    return false;
  const size_t comma = tokens[0].find(',');
  if (comma == std::string::npos)
    return false;
  TSerialDirective directive;
  const std::optional<uint32_t> start = ParseHex32(tokens[0].substr(0, comma));
  const std::optional<uint32_t> end = ParseHex32(tokens[0].substr(comma + 1));
  if (!start || !end || *end < *start)
    return false;
  directive.start = *start;
  directive.end = *end;
  const std::string type = tethra::AsciiUpper(tokens[1]);
  if (type == "BINARY") {
    directive.binary = true;
  } else if (type == "STRING" || type == "UNICODESTR") {
    directive.binary = false;
    directive.wideCharacters = type == "UNICODESTR";
  } else {
    return false;
  }
  size_t next = 2;
  if (tethra::AsciiUpper(tokens[next]) == "EEPROM") {
    directive.eeprom = true;
    ++next;
  }
  // The EEPROM calls take 16-bit addresses and counts, the program memory calls 24-bit ones;
  // the patch is at most one 256-byte record long.
  const uint32_t limit = directive.eeprom ? 0xFFFF : 0xFFFFFF;
  if (directive.end > limit || directive.Size() > 128)
    return false;
  if (!CheckSourceAndOptions(tokens, next, directive))
    return false;
  directive_ = directive;
  return true;
}

bool THexCommentInfo::CheckSourceAndOptions(const std::vector<std::string>& tokens, size_t next,
                                            TSerialDirective& directive) {
  if (next >= tokens.size() || tokens.size() - next > 3)
    return false;
  const std::string& sourceToken = tokens[next];
  if (auto value = ValueOf(sourceToken, "NEXT")) {
    directive.kind = TSourceKind::kNext;
    directive.source = Unquoted(*value);
    const std::string digits = AfterX(directive.source);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      checkMessage_ = std::string(texts::kValueNotValid) + directive.source;
      return false;
    }
  } else if (auto file = ValueOf(sourceToken, "NEXTFILE"), list = ValueOf(sourceToken, "LISTFILE");
             file || list) {
    directive.kind = file ? TSourceKind::kNextFile : TSourceKind::kListFile;
    directive.source = Resolved(Unquoted(file ? *file : *list));
    std::error_code error;
    if (checkSourceFile_ && std::filesystem::is_directory(directive.source, error)) {
      checkMessage_ = std::string(texts::kFileIsFolder) + directive.source;
      return false;
    }
    if (checkSourceFile_ && !std::filesystem::is_regular_file(directive.source, error)) {
      checkMessage_ = std::string(texts::kFileMissing) + directive.source;
      return false;
    }
  } else {
    return false;
  }
  for (size_t i = next + 1; i < tokens.size(); ++i) {
    if (auto prompt = ValueOf(tokens[i], "PROMPT")) {
      directive.prompt = Unquoted(*prompt);
      if (directive.prompt.empty()) {
        checkMessage_ = texts::kPromptMissing;
        return false;
      }
    } else if (auto log = ValueOf(tokens[i], "LOG")) {
      const std::string name = Unquoted(*log);
      if (name.empty()) {
        checkMessage_ = texts::kLogMissing;
        return false;
      }
      directive.logFile = Resolved(name);
    } else {
      return false;
    }
  }
  return true;
}

std::string THexCommentInfo::Resolved(const std::string& name) const {
  if (name.empty() || name.front() == '/')
    return name;
  const std::filesystem::path folder = std::filesystem::path(fileName_).parent_path();
  return (folder / name).lexically_normal().string();
}

TDirectiveSettings THexCommentInfo::Settings() const {
  TDirectiveSettings settings;
  auto flag = [](const std::string& value) -> std::optional<bool> {
    if (value == "TRUE")
      return true;
    if (value == "FALSE")
      return false;
    return std::nullopt;
  };
  auto pick =
      [](const std::string& value,
         std::initializer_list<std::pair<const char*, uint8_t>> table) -> std::optional<uint8_t> {
    for (const auto& [text, code] : table)
      if (value == text)
        return code;
    return std::nullopt;
  };
  for (const std::string& line : settings_) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string name = tethra::AsciiUpper(line.substr(0, equals));
    const std::string value = line.substr(equals + 1);
    auto keep = [](auto& field, auto found) {
      if (found)
        field = found;
    };
    if (name == "ERASEMODE")
      keep(settings.eraseMode, pick(value, {{"BULK", 0}, {"LIMITED", 1}, {"NO", 2}}));
    else if (name == "PROGRAMMODE")
      keep(settings.programMode, pick(value, {{"NORMAL", 1}, {"FAST", 0}}));
    else if (name == "BURNMODE")
      keep(settings.burnMode,
           pick(value, {{"PROGRAM,DATA,CONFIG", 7}, {"NOEEPROM", 5}, {"EEPROM", 2}}));
    else if (name == "CPUWARN")
      keep(settings.showWarnings, flag(value));
    else if (name == "LOWVOLTWARN")
      keep(settings.lowVoltageWarning, flag(value));
    else if (name == "SHOWCOMPLETEMESSAGE")
      keep(settings.showCompleteMessage, flag(value));
  }
  return settings;
}

void THexCommentInfo::SetSource(TSourceKind kind, const std::string& file) {
  if (!directive_)
    return;
  directive_->kind = kind;
  directive_->source = file;
}

std::string THexCommentInfo::SourceFile() const {
  if (!directive_)
    return {};
  return directive_->kind == TSourceKind::kNext ? fileName_ : directive_->source;
}

std::optional<std::string> THexCommentInfo::CurrentValue() const {
  if (!directive_)
    return std::nullopt;
  if (directive_->kind == TSourceKind::kNext)
    return directive_->source;
  std::ifstream in(directive_->source, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line))
    return std::nullopt;
  return Trimmed(line);
}

bool THexCommentInfo::ValueValid(const std::string& text) const {
  if (!directive_)
    return false;
  const uint32_t n = directive_->Size();
  if (directive_->binary) {
    const std::optional<uint64_t> value = ParseInteger(text);
    if (!value)
      return false;
    if (n >= 4)
      return *value <= UINT32_MAX;
    return *value < (uint64_t{1} << (8 * n));
  }
  if (directive_->wideCharacters)
    return n % 2 == 0 && 2 * text.size() <= n;
  return text.size() <= n;
}

std::vector<uint8_t> THexCommentInfo::Bytes(const std::string& value, bool pic18) const {
  const TSerialDirective& d = *directive_;
  const size_t n = d.Size();
  const bool bytewise = pic18 || d.eeprom;
  constexpr uint8_t kRetlw = 0x34;
  std::vector<uint8_t> buffer(bytewise ? n : 2 * n, 0);
  if (d.binary) {
    const uint64_t number = ParseInteger(value).value_or(0);
    for (size_t i = 0; i < std::min<size_t>(n, 4); ++i) {
      const auto byte = static_cast<uint8_t>(number >> (8 * i));
      if (bytewise) {
        buffer[i] = byte;
      } else {
        buffer[2 * i] = byte;
        buffer[2 * i + 1] = kRetlw;
      }
    }
    return buffer;
  }
  if (bytewise) {
    // Right-aligned after "0" characters; a wide character is its byte and a zero byte.
    std::string characters;
    for (char c : value) {
      characters += c;
      if (d.wideCharacters)
        characters += '\0';
    }
    std::fill(buffer.begin(), buffer.end(), static_cast<uint8_t>('0'));
    if (d.wideCharacters)
      for (size_t i = 1; i < n; i += 2)
        buffer[i] = 0;
    std::copy(characters.begin(), characters.end(),
              buffer.end() - static_cast<long>(characters.size()));
    return buffer;
  }
  for (size_t j = 0; j < n; ++j) {
    buffer[2 * j] = j < value.size() ? static_cast<uint8_t>(value[j]) : 0;
    buffer[2 * j + 1] = kRetlw;
  }
  return buffer;
}

std::optional<std::string> THexCommentInfo::AdvancedContent(const std::string& content,
                                                            const std::string& entered) const {
  if (!directive_)
    return std::nullopt;
  if (directive_->kind == TSourceKind::kListFile) {
    const size_t lineEnd = content.find('\n');
    return lineEnd == std::string::npos ? std::string() : content.substr(lineEnd + 1);
  }
  const bool counter = directive_->kind == TSourceKind::kNextFile;
  const size_t firstEnd = content.find('\n');
  const std::string stored = counter ? Trimmed(content.substr(0, firstEnd)) : directive_->source;
  // An empty counter is left alone, and so is one whose value cannot be counted up.
  if (stored.empty() || !NextValue(stored))
    return std::nullopt;
  std::optional<std::string> counted;
  if (entered.empty())
    counted = NextValue(stored);
  else if (const std::optional<uint64_t> number = ParseInteger(entered);
           number && *number != UINT64_MAX)
    counted = InNotationOf(*number + 1, stored);
  else
    counted = NextValue(entered);
  if (!counted)
    return std::nullopt;
  const std::string& next = *counted;
  if (counter) {
    const std::string lineBreak =
        firstEnd != std::string::npos && firstEnd > 0 && content[firstEnd - 1] == '\r' ? "\r\n"
                                                                                       : "\n";
    return next +
           (firstEnd == std::string::npos ? lineBreak : lineBreak + content.substr(firstEnd + 1));
  }
  // NEXT: the value between the quote after "NEXT=" and its closing quote, on every directive
  // line; the other lines stay byte for byte.
  std::string rewritten;
  size_t position = 0;
  while (position < content.size()) {
    size_t lineEnd = content.find('\n', position);
    lineEnd = lineEnd == std::string::npos ? content.size() : lineEnd + 1;
    std::string line = content.substr(position, lineEnd - position);
    position = lineEnd;
    const size_t body = line.find_last_not_of("\r\n");
    const std::string ending = body == std::string::npos ? line : line.substr(body + 1);
    std::string text = body == std::string::npos ? std::string() : line.substr(0, body + 1);
    const size_t keyword = tethra::AsciiUpper(text).find("NEXT=\"");
    if (tethra::AsciiUpper(text).find(";BURNTIME") != std::string::npos &&
        keyword != std::string::npos) {
      const size_t valueStart = keyword + 6;
      const size_t blank = text.find(' ', valueStart);
      const size_t closing = blank == std::string::npos ? text.size() - 1 : blank - 1;
      if (closing >= valueStart)
        text = text.substr(0, valueStart) + next + text.substr(closing);
    }
    rewritten += text + ending;
  }
  return rewritten;
}

}  // namespace tethra::burn
