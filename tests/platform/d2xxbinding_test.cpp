// The D2XX binding against libftd2xx-sim.so: every entry point bound to the symbol of its name,
// the library version and the layout it implies, the version's text.
#include "platform/d2xxbinding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using namespace d2xx;
using test::TScopedEnv;

constexpr const char* kSimLibrary = TETHRA_LIB_DIR "/libftd2xx-sim.so";

// Binds the simulated library for one test and releases it after. The version it reports is
// asked while the test's $TETHRA_SIM_D2XX_VERSION stands.
class D2XXBindingTest : public ::testing::Test {
 protected:
  void Load() {
    UnloadD2XX();
    ASSERT_TRUE(LoadD2XX());
    ASSERT_TRUE(D2XXLoaded());
  }
  ~D2XXBindingTest() override { UnloadD2XX(); }

  TScopedEnv library_{"TETHRA_D2XX_LIBRARY", kSimLibrary};
};

// The library's function of the member's name: FT_ and the name, but FT_ListDevices for the
// binding that asks for one device's text.
std::string SymbolOfMember(const std::string& member) {
  return member == "ListDevicesByIndex" ? "FT_ListDevices" : "FT_" + member;
}

TEST_F(D2XXBindingTest, EveryEntryPointIsBoundToTheFunctionOfItsName) {
  Load();
  void* sim = ::dlopen(kSimLibrary, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(sim, nullptr);
#define EXPECT_BOUND(member, symbol, need, Function)                                               \
  EXPECT_NE(D2XX().member, nullptr) << #member;                                                    \
  EXPECT_EQ(reinterpret_cast<void*>(D2XX().member), ::dlsym(sim, SymbolOfMember(#member).c_str())) \
      << #member;
  TETHRA_D2XX_ENTRY_POINTS(EXPECT_BOUND)
#undef EXPECT_BOUND
  ::dlclose(sim);
}

TEST_F(D2XXBindingTest, VersionDecidesTheProgramDataLayout) {
  struct Case {
    const char* reported;
    uint32_t version;
    bool old;
  };
  const Case cases[] = {{"0x00030214", 0x30214, false},
                        {"0x00030000", 0x30000, false},
                        {"0x0002ffff", 0x2ffff, true},
                        {"0x00020c00", 0x20c00, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    TScopedEnv reported("TETHRA_SIM_D2XX_VERSION", c.reported);
    Load();
    EXPECT_EQ(D2XXLibraryVersion(), c.version);
    EXPECT_EQ(IsOldD2XXLibrary(D2XXLibraryVersion()), c.old);
  }
}

TEST_F(D2XXBindingTest, UnloadForgetsTheEntryPointsAndTheVersion) {
  TScopedEnv reported("TETHRA_SIM_D2XX_VERSION", "0x00030214");
  Load();
  EXPECT_EQ(D2XXLibraryVersion(), 0x30214u);
  UnloadD2XX();
  EXPECT_FALSE(D2XXLoaded());
  EXPECT_EQ(D2XX().EE_Read, nullptr);
  EXPECT_EQ(D2XXLibraryVersion(), 0u);
}

TEST(D2XXVersionTexts, MinorAndBuildInTwoHexDigits) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x00030214, "3.02.14"}, {0x00030115, "3.01.15"}, {0x00020c00, "2.0c.00"}, {0, "0.00.00"}};
  for (const auto& [version, text] : cases)
    EXPECT_EQ(D2XXVersionText(version), text);
}

TEST(D2XXLastError, FailedCallIsKeptWithItsOperationAndSuccessLeavesIt) {
  EXPECT_TRUE(D2XXCallOk(FT_OK, "Unable to open"));
  EXPECT_FALSE(D2XXCallOk(FT_DEVICE_NOT_FOUND, "Unable to open"));
  EXPECT_TRUE(D2XXCallOk(FT_OK, "Unable to close"));
  EXPECT_EQ(LastD2XXErrorCode(), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(LastD2XXErrorText(), "Device Not Found.");
  EXPECT_EQ(LastD2XXErrorOperation(), "Unable to open");
}

}  // namespace
}  // namespace tethra
