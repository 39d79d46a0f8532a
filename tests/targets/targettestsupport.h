// Helpers shared by the target-model tests: a temporary folder, running gputils, a target that
// records what a loader does to it, and byte maps of images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/chiprecord.h"
#include "driver/targets/virtualchip.h"

namespace tethra::testing {

// A fresh folder made with mkdtemp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes the bytes to a file in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};
// Runs a program found on PATH with the given arguments in the folder, without a shell.
ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& folder);

// A chip of a test database: its fuse options name themselves by text.
struct TestChip {
  std::string name;
  uint8_t family = kFamily14Bit;
  uint16_t coffId = 0;
  std::vector<std::pair<FuseOption, std::string>> fuses;
};
TChipRecord MakeChipRecord(const TestChip& chip, std::vector<std::string>& strings);

// Writes a devices4.dat of the chips (and their fuse names) into the folder and points the
// process-wide install map at it, as an installation whose directories.ini names that folder.
// Returns the database's path.
std::string InstallChipDatabase(const TempDir& dir, const std::vector<TestChip>& chips);

// A byte string from byte values, as blocks hold them.
std::string Bytes(std::initializer_list<int> values);

// Address -> byte of a set of blocks; a byte given twice keeps the later value.
using ByteMap = std::map<uint32_t, uint8_t>;
ByteMap ToByteMap(const std::vector<memdata>& blocks);

// Records what a loader does to a target. Blocks are accepted unless Refuse says otherwise.
class TRecordingTarget : public TVirtualChip {
 public:
  bool TargetReady() override { return true; }
  bool VerifyAfterWrite() override { return false; }
  bool AcceptBlock(const memdata& block, THEXLoader* source) override;
  void ClearImage() override;
  void AdjustLoadAddress(memdata& block) override;
  void AfterLoad() override;

  std::vector<memdata> Accepted;
  std::vector<THEXLoader*> Sources;
  // The switch-code directives the reader had seen when each block was offered.
  std::vector<uint32_t> SwitchStartsSeen;
  // "ClearImage", "Adjust", "Accept", "AfterLoad" in call order.
  std::vector<std::string> Calls;

  std::function<bool(const memdata&)> Refuse;
  std::function<void(memdata&)> Adjust;
  std::function<void(const memdata&)> OnAccept;
  std::function<void()> OnAfterLoad;
};

}  // namespace tethra::testing
