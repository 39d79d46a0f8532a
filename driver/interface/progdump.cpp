#include "driver/interface/progdump.h"

#include <fstream>

#include "common/hextext.h"
#include "driver/interface/guardedop.h"
#include "driver/interface/programmingflow.h"
#include "driver/link/texts.h"

namespace tethra {

namespace {

constexpr uint32_t kRowBytes = 32;

std::string RowHead(uint32_t address) {
  return UpperHex(address, 8) + ":\t";
}

std::string RowBytes(const std::string& bytes) {
  std::string line;
  for (char byte : bytes) {
    AppendUpperHex(line, static_cast<uint8_t>(byte), 2);
    line += ' ';
  }
  return line;
}

// A row that reads back nothing is marked and the dump goes on with the next row, so the file
// still shows every address of the range and which of them failed. A row whose read raises (the
// link is gone) is marked too, and ends the dump: every later row would fail the same way.
void WriteRows(TFPIC& target, std::ofstream& file, uint32_t start, uint32_t count) {
  const uint64_t end = uint64_t{start} + count;
  for (uint64_t address = start; address < end; address += kRowBytes) {
    file << RowHead(static_cast<uint32_t>(address));
    std::string bytes;
    try {
      target.ReadProgram(static_cast<int32_t>(address), kRowBytes, bytes, true);
    } catch (...) {
      file << texts::kRowReadFailed << "\r\n";
      throw;
    }
    file << (bytes.empty() ? std::string(texts::kRowReadFailed) : RowBytes(bytes)) << "\r\n";
  }
}

}  // namespace

void DumpProgramMemory(DriverSession& session, uint32_t start, uint32_t count,
                       const std::string& fileName) {
  if (!session.Link.Port)
    return;
  RunConverting("", MsgRef(), [&] {
    return RunProgrammingFlow(session, {}, MsgRef(), [&](TFPIC& target) {
      std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
      if (!file)
        return false;
      WriteRows(target, file, start, count);
      return true;
    });
  });
}

}  // namespace tethra
