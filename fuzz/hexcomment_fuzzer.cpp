// Reads arbitrary bytes as the comment head of a HEX file: the download's directive reader, and
// the firmware description the update builds from the same blocks. The blocks the directive
// reader keeps must be those the block reader alone finds (unless a refused directive ended the
// reading), no setting may hold a blank, a directive that was read must give a patch of its own
// size, and a firmware described from the text must pass its own revision check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/probectl/firmwarefiles.h"
#include "control/serialburn/hexcommentinfo.h"

namespace {

using tethra::burn::THexCommentBlocks;
using tethra::burn::THexCommentInfo;

void Require(bool condition) {
  if (!condition)
    std::abort();
}

void CheckDirective(const THexCommentInfo& info, const std::string& text) {
  const tethra::burn::TSerialDirective& directive = info.Directive();
  Require(directive.start <= directive.end && directive.Size() <= 128);
  // A NEXT value is the one source the reader takes without a file behind it.
  if (directive.kind != tethra::burn::TSourceKind::kNext)
    return;
  const std::string value = *info.CurrentValue();
  if (!info.ValueValid(value))
    return;
  for (bool pic18 : {false, true}) {
    const size_t bytes = info.Bytes(value, pic18).size();
    const bool bytewise = pic18 || directive.eeprom;
    Require(bytes == (bytewise ? directive.Size() : 2 * directive.Size()));
  }
  info.AdvancedContent(text, "");
  info.AdvancedContent(text, "0x10");
}

void CheckFirmware(const std::string& text) {
  for (const char* name : {"/fw/a.hex", "/fw/tethra.hex", "/fw/mpl876.hex", "/fw/set.fw|x.HEX"}) {
    const probectl::TFirmwareInfo info = probectl::DescribeFirmware(name, text);
    Require(info.Vendor() || info.description.empty() ||
            info.description.rfind("Microchip", 0) == 0);
    // A file that lists its revisions runs on each of them.
    if (info.hasTypes)
      for (uint8_t revision : info.revisions)
        Require(probectl::CheckFirmwareFile(revision, info, true, false).verdict !=
                probectl::TFirmwareCheck::kRefuse);
    for (uint8_t revision : {0x00, 0x23, 0x61, 0xA3, 0xFF})
      for (bool generation : {false, true})
        probectl::ArchiveEntryFits(revision, info, generation);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const THexCommentBlocks blocks = tethra::burn::ReadHexCommentBlocks(text);
  for (const std::string& setting : blocks.settings)
    Require(setting.find_first_of(" \t\r\n") == std::string::npos);
  THexCommentInfo info;
  const bool read = info.ReadText(text, "/fuzz/prog.hex");
  if (read) {
    Require(info.Message() == blocks.message && info.SettingsLines() == blocks.settings);
    if (info.DirectiveValid())
      CheckDirective(info, text);
  }
  info.Settings();
  CheckFirmware(text);
  return 0;
}
