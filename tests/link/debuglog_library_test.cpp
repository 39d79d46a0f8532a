// The communication log as a host sees it: the built library loaded with dlopen, the log started
// and finished through the exports, and finished by the library itself when it is unloaded.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tethra.h"

namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct LibraryCase {
  const char* file;
  const char* logName;
  friend void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.file; }
};

class DebugLogLibraryTest : public ::testing::TestWithParam<LibraryCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/debuglog_library_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("TETHRA_LOG_DIR", folder.c_str(), 1);
    libraryPath = fs::canonical(fs::path(TETHRA_LIB_DIR) / GetParam().file);
    handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    start = reinterpret_cast<TethraFn_DBG_STARTLOG>(dlsym(handle, "DBG_STARTLOG"));
    finish = reinterpret_cast<TethraFn_DBG_FINISHLOG>(dlsym(handle, "DBG_FINISHLOG"));
    ASSERT_NE(start, nullptr);
    ASSERT_NE(finish, nullptr);
  }
  void TearDown() override {
    if (handle != nullptr)
      dlclose(handle);
    unsetenv("TETHRA_LOG_DIR");
    fs::remove_all(folder);
  }
  std::string Log() const {
    std::ifstream in(folder / GetParam().logName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder;
  fs::path libraryPath;
  void* handle = nullptr;
  TethraFn_DBG_STARTLOG start = nullptr;
  TethraFn_DBG_FINISHLOG finish = nullptr;
  TethraShortText msg{};
};

TEST_P(DebugLogLibraryTest, HeaderNamesTheLibraryFileAndItsVersion) {
  ASSERT_EQ(start(msg, 255), 1);
  ASSERT_EQ(finish(msg, 255), 1);
  const std::string text = Log();
  EXPECT_THAT(text, StartsWith("******TETHRA.DLL communication log file******\n"));
  EXPECT_THAT(text, HasSubstr("\n" + libraryPath.string() + "\t Version: 0.01   "));
  EXPECT_THAT(text, EndsWith("***************End of log********************\n"));
}

TEST_P(DebugLogLibraryTest, UnloadingTheLibraryFinishesARunningLog) {
  ASSERT_EQ(start(msg, 255), 1);
  EXPECT_THAT(Log(), Not(HasSubstr("End of log")));
  ASSERT_EQ(dlclose(handle), 0);
  handle = nullptr;
  EXPECT_THAT(Log(), EndsWith("***************End of log********************\n"));
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, DebugLogLibraryTest,
                         ::testing::Values(LibraryCase{"libtethra.so", "rooklog.txt"},
                                           LibraryCase{"libtethrau.so", "Wrenlog.txt"}),
                         [](const auto& info) {
                           return std::string(info.param.logName) == "rooklog.txt" ? "Serial"
                                                                                   : "Usb";
                         });

}  // namespace
