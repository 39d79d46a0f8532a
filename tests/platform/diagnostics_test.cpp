// The diagnostics level and line format. That lines reach standard error at the level
// $TETHRA_DEBUG asks for, and only then, is tested with a host process in tests/interface.
#include "platform/diagnostics.h"

#include <gtest/gtest.h>

namespace tethra {
namespace {

TEST(DiagLevel, NumbersFromZeroToFourChooseTheLevelAndAnythingElseIsOff) {
  const std::pair<const char*, DiagLevel> cases[] = {
      {nullptr, DiagLevel::kOff},
      {"", DiagLevel::kOff},
      {"0", DiagLevel::kOff},
      {"1", DiagLevel::kError},
      {"2", DiagLevel::kWarning},
      {"3", DiagLevel::kInfo},
      {"4", DiagLevel::kSpew},
      {"9", DiagLevel::kSpew},
      {"99999999999999999999", DiagLevel::kSpew},
      {"-1", DiagLevel::kOff},
      {"yes", DiagLevel::kOff},
      {"2x", DiagLevel::kOff},
      {" 3", DiagLevel::kOff},
  };
  for (const auto& [value, level] : cases)
    EXPECT_EQ(ParseDiagLevel(value), level) << (value != nullptr ? value : "(unset)");
}

TEST(DiagLine, StartsWithTheLibraryAndTheUnit) {
  EXPECT_EQ(FormatDiagLine("comport", "COM1: closed"), "tethra: comport: COM1: closed\n");
  EXPECT_EQ(FormatDiagLine("export", ""), "tethra: export: \n");
}

TEST(DiagLevel, OffIsNeverALevelToWriteAt) {
  const TDiagnostics diag("test");
  EXPECT_FALSE(diag.Enabled(DiagLevel::kOff));
  EXPECT_EQ(diag.Enabled(DiagLevel::kError), CurrentDiagLevel() >= DiagLevel::kError);
  EXPECT_EQ(diag.Enabled(DiagLevel::kSpew), CurrentDiagLevel() == DiagLevel::kSpew);
}

}  // namespace
}  // namespace tethra
