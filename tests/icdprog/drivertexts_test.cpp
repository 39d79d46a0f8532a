// icdprog decides some exit statuses by the first words of the driver's messages. It may not
// include the driver's headers, so it keeps copies (tools/icdprog/drivertexts.h); here each copy
// must be, verbatim, one of the texts of the driver's text headers in the source tree, so that
// rewording a driver text fails this test instead of silently changing an exit status.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/icdprog/drivertexts.h"

namespace tethra::test {
namespace {

namespace fs = std::filesystem;

// The value of each string literal of C++ source (adjacent literals joined, escapes decoded),
// leaving out comments and the file names of include lines.
std::vector<std::string> StringLiterals(const std::string& source) {
  std::vector<std::string> texts;
  std::string current;
  bool open = false;  // a literal ended and only blanks followed so far: the next one joins it
  size_t i = 0;
  const auto close = [&] {
    if (open)
      texts.push_back(current);
    open = false;
    current.clear();
  };
  while (i < source.size()) {
    const char c = source[i];
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
      if (i == std::string::npos)
        break;
    } else if (source.compare(i, 2, "/*") == 0) {
      i = source.find("*/", i);
      if (i == std::string::npos)
        break;
      i += 2;
    } else if (c == '#') {
      close();
      i = source.find('\n', i);
      if (i == std::string::npos)
        break;
    } else if (c == '"') {
      for (++i; i < source.size() && source[i] != '"'; ++i) {
        if (source[i] != '\\') {
          current += source[i];
          continue;
        }
        const char escaped = source[++i];
        current += escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      }
      ++i;
      open = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      close();
      ++i;
    }
  }
  close();
  return texts;
}

std::string ReadSource(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The headers a source names in its quoted include lines.
std::vector<std::string> QuotedIncludes(const std::string& source) {
  std::vector<std::string> names;
  const std::string directive = "#include \"";
  for (size_t at = source.find(directive); at != std::string::npos;
       at = source.find(directive, at + 1)) {
    const size_t start = at + directive.size();
    const size_t end = source.find('"', start);
    if (end != std::string::npos)
      names.push_back(source.substr(start, end - start));
  }
  return names;
}

// Every text of driver/link/texts.h and of the headers it includes.
std::set<std::string> DriverTexts() {
  const fs::path root = TETHRA_SOURCE_DIR;
  const std::string umbrella = ReadSource(root / "driver/link/texts.h");
  std::vector<fs::path> headers = {root / "driver/link/texts.h"};
  for (const std::string& name : QuotedIncludes(umbrella))
    headers.push_back(root / name);
  std::set<std::string> texts;
  for (const fs::path& header : headers) {
    const std::string source = ReadSource(header);
    EXPECT_FALSE(source.empty()) << header;
    for (const std::string& text : StringLiterals(source))
      texts.insert(text);
  }
  return texts;
}

TEST(DriverTextsTest, ReadingLiteralsJoinsAdjacentOnesAndSkipsCommentsAndIncludes) {
  struct Case {
    const char* source;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {R"(inline constexpr const char* kA = "one";)", {"one"}},
      {"const char* kA =\n    \"two \"\n    \"parts\";\nconst char* kB = \"b\";",
       {"two parts", "b"}},
      {R"(const char* kA = "tab\t, \"quote\", \\ and \r\n";)", {"tab\t, \"quote\", \\ and \r\n"}},
      {"#include \"driver/link/texts/link.h\"\n// \"in a comment\"\n/* \"also\" */ x = \"kept\";",
       {"kept"}},
      {R"(const char* kList[] = {"first", "second",};)", {"first", "second"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringLiterals(c.source), c.texts) << c.source;
}

TEST(DriverTextsTest, EveryDriverTextIcdprogReadsIsADriverTextVerbatim) {
  const std::set<std::string> texts = DriverTexts();
  ASSERT_FALSE(texts.empty());
  std::vector<std::string> read(std::begin(icdprog::kFileErrorTexts),
                                std::end(icdprog::kFileErrorTexts));
  read.insert(read.end(), std::begin(icdprog::kNoAnswerTexts), std::end(icdprog::kNoAnswerTexts));
  read.insert(read.end(), std::begin(icdprog::kLinkFailureTexts),
              std::end(icdprog::kLinkFailureTexts));
  read.insert(read.end(), std::begin(icdprog::kCommTestPassedLines),
              std::end(icdprog::kCommTestPassedLines));
  read.push_back(icdprog::kNoLinkText);
  read.push_back(icdprog::kComPortMissingText);
  read.push_back(icdprog::kInvalidBaudRateText);
  read.push_back(icdprog::kFirmwareOptionHead);
  for (const std::string& text : read)
    EXPECT_TRUE(texts.contains(text))
        << "icdprog reads \"" << text << "\", which is no longer a text of driver/link/texts.h";
}

}  // namespace
}  // namespace tethra::test
