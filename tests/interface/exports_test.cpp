// The built libraries as a host sees them: loaded with dlopen, bound by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tethra.h"

namespace {

// One built library: its file under TETHRA_LIB_DIR and the name its DBG_NAME must report. PrintTo
// makes gtest print the file name for a failing case instead of the struct's raw bytes.
struct LibraryCase {
  const char* file;
  const char* name;
  friend void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.file; }
};

// Every export implemented so far; the list grows with the library.
const std::vector<std::string> kImplementedExports = {
    "DBG_NAME",
    "DBG_DLL_VERSION",
    "DBG_LOCK",
    "DBG_SET_SW_SUPPORT_INFO",
    "DBG_SET_WARNING_CALLBACK",
    "DBG_SET_TARGET_ERROR_CALLBACK",
    "DBG_SET_IDLE_CALLBACK",
    "DBG_STARTLOG",
    "DBG_FINISHLOG",
    "DBG_SET_DIRECTORY",
    "DBG_GET_OPTIONS",
    "DBG_IS_PORT_AVALIBLE",
    "DBG_ESTABLISH_COMMUNICATION",
    "DBG_ESTABLISH_COMMUNICATION1",
    "DBG_DISCONNECT",
    "DBG_GET_DEVICE_INFO",
    "DBG_WREN_CHECK",
    "DBG_HAWK_CHECK",
    "DBG_GET_ICD_INFO",
    "DBG_SET_SLOT",
    "DBG_ICD_RESET",
    "DBG_DOWNLOAD_TO_TARGET",
    "DBG_DOWNLOAD_TO_TARGET1",
    "DBG_VERIFY_HEX_FILE",
    "DBG_GET_VERIFICATION_RESULTS",
    "DBG_ERASE_CHIP",
    "DBG_VERIFY_BLANK",
    "DBG_READ_CONFIGURATION",
    "DBG_UPLOAD_FROM_TARGET",
    "DBG_CALC_CHECKSUM",
    "DBG_SET_ERASE_MODE",
    "DBG_SET_BURN_MODE",
    "DBG_SET_PROGRAMMING_VOLTAGE",
    "DBG_FORCE_CHIP",
    "DBG_GET_DEVICE_ID",
    "DBG_READ_VDD",
    "DBG_TEST_TARGET",
    "DBG_GET_TARGET_NAME",
    "DBG_GET_SUPPORTED_TARGETS",
    "DBG_CALIBRATE_TARGET",
    "DBG_SET18FJCHIP",
    "DBG_MODIFY_ROM",
    "DBG_MODIFY_EEPROM",
    "DBG_TEST_ICD",
    "DBG_TEST_ICD1",
    "DBG_TEST_COMM",
    "DBG_HALT",
    "DBG_RUN",
    "DBG_MCLR_VDD",
    "DBG_START_BOOTLOADER",
    "DBG_UPDATE_FIRMWARE",
};

// Every export the header declares, in the order of its list.
#define TETHRA_EXPORT_NAME(result, name, params) #name,
// TETHRA_EXPORTS applies TETHRA_EXPORT_NAME once per declared export, and each use expands to the
// stringized name plus a comma, so this list follows the header's order without being typed by
// hand.
const std::vector<std::string> kDeclaredExports = {TETHRA_EXPORTS(TETHRA_EXPORT_NAME)};
#undef TETHRA_EXPORT_NAME

// Every test runs once for each LibraryCase, on a library loaded fresh in SetUp and closed in
// TearDown.
class ExportsTest : public ::testing::TestWithParam<LibraryCase> {
 protected:
  void SetUp() override {
    const std::string path = std::string(TETHRA_LIB_DIR) + "/" + GetParam().file;
    // RTLD_NOW resolves every undefined symbol at load, so a library with an unresolved dependency
    // fails here rather than at its first call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed assertion in SetUp skips the test body; the handle stays null, and TearDown's check
    // then avoids calling dlclose on it.
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle != nullptr)
      dlclose(handle);
  }
  template <typename Fn>
  Fn Bind(const char* name) {
    // Returns the dlsym result cast to Fn, which has to be the header's typedef for that export. A
    // name that is not found gives a null pointer.
    return reinterpret_cast<Fn>(dlsym(handle, name));
  }
  void* handle = nullptr;
};

// Each missing name fails on its own and is reported through the streamed name, so one run lists
// all the gaps.
TEST_P(ExportsTest, EveryImplementedExportIsFoundByName) {
  for (const std::string& name : kImplementedExports) {
    EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
  }
}

// The same check by hand: nm -D --defined-only build/lib/libtethra.so lists every declared name.
TEST_P(ExportsTest, EveryExportTheHeaderDeclaresIsDefined) {
  // Guards against the macro list expanding to nothing, which would let the loop below pass
  // without checking anything.
  ASSERT_FALSE(kDeclaredExports.empty());
  for (const std::string& name : kDeclaredExports) {
    EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
  }
}

TEST_P(ExportsTest, InternalSymbolsStayHidden) {
  // Two mangled C++ symbols must not be found, so only the C exports can be bound by name.
  EXPECT_EQ(dlsym(handle, "_ZN6tethra10TheSessionEv"), nullptr);
  EXPECT_EQ(dlsym(handle,
                  "_ZN6tethra10RunGuardedERNS_13DriverSessionERKNS_16GuardedOperationERKNS_"
                  "6MsgRefERKSt8functionIFbvEE"),
            nullptr);
}

TEST_P(ExportsTest, IdentityFunctionsReportTheBuild) {
  TethraShortText name{}, version{};
  // Short texts hold their length in byte 0 and the characters after it, so each string below is
  // built from that length byte.
  Bind<TethraFn_DBG_NAME>("DBG_NAME")(name);
  Bind<TethraFn_DBG_DLL_VERSION>("DBG_DLL_VERSION")(version);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), GetParam().name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(version + 1), version[0]), "0.01");
  // A freshly loaded library has no command in progress, so DBG_LOCK reports 0.
  EXPECT_EQ(Bind<TethraFn_DBG_LOCK>("DBG_LOCK")(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, ExportsTest,
                         ::testing::Values(LibraryCase{"libtethra.so", "ICD-Serial"},
                                           LibraryCase{"libtethrau.so", "ICD-USB"}),
                         [](const auto& info) {
                           // Index 4 is the first character after "ICD-": 'S' for "ICD-Serial" and
                           // 'U' for "ICD-USB". This gives test names ending in Serial and Usb.
                           return info.param.name[4] == 'S' ? "Serial" : "Usb";
                         });

}  // namespace
