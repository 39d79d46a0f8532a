#include "driver/link/supply.h"

#include "driver/link/FerryU.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"

namespace tethra {

namespace {

constexpr size_t kVddByte = 3;  // analog input 0 in the signal-state reply

}  // namespace

double MeasureTargetVdd(TIcdLink& link) {
  const std::string states = ReportSignalStates(link);
  if (states.size() <= kVddByte)
    throw EICDException(texts::kBadPacketLength);
  return static_cast<uint8_t>(states[kVddByte]) * kVddVoltsPerCount;
}

uint8_t IcdRevision(TIcdLink& link) {
  if (const TLoaderBase* loader = SlotLoaderInUse(link))
    return loader->LoaderHardwareRevision();
  if (link.IcdBootloaderSeen || link.HawkBootloaderSeen)
    return link.HardwareRevision;
  const memdata reply = ReadICDDataEEPROM(link, 0, 1);
  if (reply.Data.empty())
    throw EICDException(texts::kBadPacketLength);
  return static_cast<uint8_t>(reply.Data[0]);
}

void SelectProgrammingSupply(TIcdLink& link, uint8_t revision, bool checkVdd) {
  // A slot loader chooses its slots' supply itself.
  if (TLoaderBase* loader = SlotLoaderInUse(link)) {
    loader->VppOn();
    return;
  }
  const bool threeVolt =
      revision <= kLastThreeVoltRevision && (!checkVdd || MeasureTargetVdd(link) < kThreeVoltLimit);
  ProgrammingVoltageOn(link, threeVolt);
}

}  // namespace tethra
