/*
 * Helpers behind the programming tests. They write assembler source, run gpasm and gplink on it,
 * and read little-endian words out of HEX byte maps. They also provide a rig. Its constructor adds
 * a simulated unit to the bench, builds the library, declares software support if asked and then
 * establishes the link. Each wrapper binds one DBG_ export by name, passes short-text file names,
 * and stores the library's returned message in message. The destructor takes back a declared
 * support, and ExpectChipHolds compares a HEX byte map with the unit's cells.
 */
#include "tests/interface/programmingrig.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace tethra::test {

using sim::TMemory;

const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";

// The shift binds tighter than the OR, so the byte at fileAddress + 1 is the high byte. For
// example, 0x23 at 0 and 0x01 at 1 give 0x0123. at() throws std::out_of_range if either byte is
// absent.
uint16_t WordAt(const ByteMap& bytes, uint32_t fileAddress) {
  return static_cast<uint16_t>(bytes.at(fileAddress) | bytes.at(fileAddress + 1) << 8);
}

std::string ProgramSource(const std::string& processor, const std::string& config, bool eeprom,
                          int fillWords) {
  std::ostringstream s;
  // The program has a goto at 0, two data words at 0x10 and a three-instruction loop at 0x100. The
  // fill of fillWords words of 0x0A5A follows the loop.
  s << "  processor " << processor << "\n"
    << "  __config " << config << "\n"
    << "  __idlocs 0x1234\n"
    << "  org 0\n  goto start\n  org 0x10\n  dw 0x0123, 0x0456\n"
    << "  org 0x100\nstart:\n  movlw 0x55\n  movwf 0x20\n  goto start\n"
    << "  fill 0x0A5A, " << fillWords << "\n";
  // Word address 0x2100 becomes byte address 0x4200 in the HEX file, which is the range
  // ExpectChipHolds reads as EEPROM.
  if (eeprom)
    s << "  org 0x2100\n  de 1, 2, 3, 4, 0x55, 0xAA\n";
  s << "  end\n";
  return s.str();
}

// The failures are EXPECTs, not ASSERTs, so the paths are returned even when a tool failed.
TBuiltFile Build(const std::string& folder, const std::string& name, const std::string& source) {
  WriteTextFile(folder + "/" + name + ".asm", source);
  EXPECT_TRUE(RunIn(folder, {"gpasm", "-c", "-C", "-q", name + ".asm", "-o", name + ".o"}));
  EXPECT_TRUE(RunIn(folder, {"gplink", "-q", "-c", "-o", name + ".hex", name + ".o"}));
  return {folder + "/" + name + ".hex", folder + "/" + name + ".cof"};
}

std::string AssembleHex(const std::string& folder, const std::string& name,
                        const std::string& source) {
  WriteTextFile(folder + "/" + name + ".asm", source);
  // Without -c, gpasm writes the HEX file directly, and no link step or COFF file follows.
  EXPECT_TRUE(RunIn(folder, {"gpasm", "-q", name + ".asm", "-o", name + ".hex"}));
  return folder + "/" + name + ".hex";
}

TProgrammingRig::TProgrammingRig(const TBuild& build, const std::string& chip,
                                 const TOptions& options)
    : unit(bench.AddUnit({.model = !options.model.empty() ? options.model
                                   : build.usb            ? "Wren-40"
                                                          : "Rook40",
                          .kind = options.kind,
                          .chipName = chip,
                          .chipDatabase = kDatabase,
                          .seed = options.seed,
                          .loaderSlots = options.loaderSlots})),
      library(build) {
  settings = bench.SettingsFor(build, unit);
  // Support is declared before Establish runs. declaredSupport_ is set only when the call returned
  // nonzero, so the destructor undoes only a declaration that took.
  if (options.declaresSupport && library.Loaded()) {
    TethraSoftwareSupportInfo info{.size = 48, .hostWord = 1, .capability1 = 1, .capability2 = 1};
    declaredSupport_ =
        library.Bind<TethraFn_DBG_SET_SW_SUPPORT_INFO>("DBG_SET_SW_SUPPORT_INFO")(&info) != 0;
  }
  // The short-circuit skips Establish when the library failed to load.
  connected = library.Loaded() && library.Establish(settings, options.newerEstablish);
}

TProgrammingRig::~TProgrammingRig() {
  if (!declaredSupport_)
    return;
  // Only the size is set. Every other field is zero, which takes the declaration back.
  TethraSoftwareSupportInfo undeclared{.size = 48};
  library.Bind<TethraFn_DBG_SET_SW_SUPPORT_INFO>("DBG_SET_SW_SUPPORT_INFO")(&undeclared);
}

bool TProgrammingRig::Download(const std::string& file, TethraProgressCallback progress,
                               uint8_t debug) {
  const std::vector<uint8_t> name = ShortText(file);
  return Call<TethraFn_DBG_DOWNLOAD_TO_TARGET>("DBG_DOWNLOAD_TO_TARGET", name.data(), &debug,
                                               progress);
}

bool TProgrammingRig::Download1(const std::string& file, uint8_t eraseFlag,
                                TethraProgressCallback progress) {
  const std::vector<uint8_t> name = ShortText(file);
  uint8_t debug = 0;
  TethraShortText msg{};
  // Call can't be used here because the erase flag comes after the msg and 255 arguments, while
  // Call appends those last. Calibrate has the same argument order.
  const bool result = library.Bind<TethraFn_DBG_DOWNLOAD_TO_TARGET1>("DBG_DOWNLOAD_TO_TARGET1")(
                          name.data(), &debug, progress, msg, 255, eraseFlag) != 0;
  message = Text(msg);
  return result;
}

bool TProgrammingRig::Verify(const std::string& file) {
  const std::vector<uint8_t> name = ShortText(file);
  return Call<TethraFn_DBG_VERIFY_HEX_FILE>("DBG_VERIFY_HEX_FILE", name.data(),
                                            TethraProgressCallback(nullptr));
}

bool TProgrammingRig::Upload(const std::string& file) {
  const std::vector<uint8_t> name = ShortText(file);
  return Call<TethraFn_DBG_UPLOAD_FROM_TARGET>("DBG_UPLOAD_FROM_TARGET", name.data(),
                                               TethraProgressCallback(nullptr));
}

bool TProgrammingRig::Erase(uint8_t kind) {
  return Call<TethraFn_DBG_ERASE_CHIP>("DBG_ERASE_CHIP", kind);
}

bool TProgrammingRig::BlankCheck(int32_t region) {
  return Call<TethraFn_DBG_VERIFY_BLANK>("DBG_VERIFY_BLANK", region, uint8_t(1),
                                         TethraProgressCallback(nullptr));
}

bool TProgrammingRig::ForceChip(const std::string& name) {
  const std::vector<uint8_t> text = ShortText(name);
  return Call<TethraFn_DBG_FORCE_CHIP>("DBG_FORCE_CHIP", text.data());
}

bool TProgrammingRig::Calibrate(uint8_t icdChip) {
  // The calibration opcode and clock come back through these and are discarded.
  uint16_t opcode = 0;
  double clock = 0;
  TethraShortText msg{};
  const bool result = library.Bind<TethraFn_DBG_CALIBRATE_TARGET>("DBG_CALIBRATE_TARGET")(
                          &opcode, &clock, msg, 255, icdChip) != 0;
  message = Text(msg);
  return result;
}

std::vector<std::string> TProgrammingRig::Options() const {
  std::vector<std::string> lines;
  library.Options(lines);
  return lines;
}

std::string TProgrammingRig::Results() {
  const auto get =
      library.Bind<TethraFn_DBG_GET_VERIFICATION_RESULTS>("DBG_GET_VERIFICATION_RESULTS");
  // The first call passes no buffer to learn the size the report needs. A size of zero or less
  // means there is no report.
  int32_t needed = -1;
  TethraShortText text{};
  EXPECT_TRUE(get(nullptr, 0, &needed, text));
  if (needed <= 0)
    return {};
  std::vector<char> buffer(static_cast<size_t>(needed));
  EXPECT_TRUE(get(buffer.data(), needed, &needed, text));
  // The string runs up to the first NUL the library wrote in the buffer.
  return std::string(buffer.data());
}

std::string TProgrammingRig::TargetName() {
  TethraShortText name{};
  // The call's result is ignored, but message is still updated.
  Call<TethraFn_DBG_GET_TARGET_NAME>("DBG_GET_TARGET_NAME", name, int32_t(255), uint8_t(0));
  return Text(name);
}

void ExpectChipHolds(const TProgrammingRig& rig, const ByteMap& file) {
  for (const auto& [address, value] : file) {
    // Odd addresses are skipped because WordAt at an even address already takes both bytes.
    if (address % 2 != 0)
      continue;
    const uint16_t word = WordAt(file, address);
    // File addresses are twice the word addresses. Below 0x4000 is program memory, 0x4000 to
    // 0x4007 are the four ID words, and 0x400E is the configuration word. EEPROM at 0x4200 and
    // above is compared by its single byte, so 0x4202 maps to EEPROM cell 1. Any other address is
    // not checked.
    if (address < 0x4000) {
      EXPECT_EQ(rig.Cell(TMemory::kProgram, address / 2), word) << "program word " << address / 2;
    } else if (address < 0x4008) {
      EXPECT_EQ(rig.Cell(TMemory::kUserId, (address - 0x4000) / 2), word) << "ID " << address;
    } else if (address == 0x400E) {
      EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), word);
    } else if (address >= 0x4200) {
      EXPECT_EQ(rig.Cell(TMemory::kEeprom, (address - 0x4200) / 2), value) << "EEPROM " << address;
    }
  }
}

}  // namespace tethra::test
