#include "driver/interface/supply.h"

#include "driver/interface/icdexceptions.h"
#include "driver/link/vyxcommands.h"

namespace tethra {

namespace {

constexpr size_t kVddByte = 3;  // analog input 0 in the signal-state reply

}  // namespace

double MeasureTargetVdd(DriverSession& session) {
  const std::string states = ReportSignalStates(session);
  if (states.size() <= kVddByte)
    throw EICDException("Invalid packet length returned from the ICD");
  return static_cast<uint8_t>(states[kVddByte]) * kVddVoltsPerCount;
}

uint8_t IcdRevision(DriverSession& session) {
  if (session.IcdBootloaderSeen || session.HawkBootloaderSeen)
    return session.HardwareRevision;
  const memdata reply = ReadICDDataEEPROM(session, 0, 1);
  if (reply.Data.empty())
    throw EICDException("Invalid packet length returned from the ICD");
  return static_cast<uint8_t>(reply.Data[0]);
}

void SelectProgrammingSupply(DriverSession& session, uint8_t revision, bool checkVdd) {
  const bool threeVolt = revision <= kLastThreeVoltRevision &&
                         (!checkVdd || MeasureTargetVdd(session) < kThreeVoltLimit);
  ProgrammingVoltageOn(session, threeVolt);
}

}  // namespace tethra
