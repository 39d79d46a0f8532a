#include "driver/interface/configurationtext.h"

#include <algorithm>

#include "common/hextext.h"
#include "common/pc_chipr.h"
#include "driver/interface/programmingflow.h"

namespace tethra {

namespace {

// Every byte as two hexadecimal digits, TAB between them.
std::string JoinedHex(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0)
      text += '\t';
    text += UpperHex(static_cast<uint8_t>(bytes[i]), 2);
  }
  return text;
}

// The description of every configuration word (low byte first), blanks as TABs, trimmed.
std::string FuseDescription(const TChipRecord& record, const std::string& bytes) {
  std::string text;
  for (size_t w = 0; w + 1 < bytes.size(); w += 2) {
    const uint16_t value = static_cast<uint16_t>(static_cast<uint8_t>(bytes[w]) |
                                                 static_cast<uint8_t>(bytes[w + 1]) << 8);
    text += DescribeConfigWord(record, static_cast<int>(w / 2 + 1), value);
  }
  std::replace(text.begin(), text.end(), ' ', '\t');
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool ReadConfigurationText(DriverSession& session, uint8_t* rawText, int32_t rawCapacity,
                           uint8_t* fuseText, int32_t fuseCapacity, const MsgRef& msg) {
  return RunGuarded(session, StandardOperation("DBG_READ_CONFIGURATION"), msg, [&] {
    return RunProgrammingFlow(session, {}, msg, [&](TFPIC& target) {
      target.ReadConfiguration();
      const std::string& bytes = target.GetConfiguration().Data;
      WriteShortText(rawText, rawCapacity, JoinedHex(bytes));
      WriteShortText(fuseText, fuseCapacity, FuseDescription(target.GetChipRecord(), bytes));
      return true;
    });
  });
}

}  // namespace tethra
