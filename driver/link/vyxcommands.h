// One function per command of the ICD's vendor firmware. Each builds its request, exchanges it
// over the link, checks the reply and returns its content; an ICD failure is raised again with
// the command's own prefix in front of its message.
#pragma once

#include <cstdint>
#include <string>

#include "common/chipfamily.h"
#include "common/icdalgorithm.h"
#include "driver/link/icdlink.h"
#include "driver/link/memdata.h"

namespace tethra {

// Link and maintenance commands.
std::string ReportFirmwareVersion(TIcdLink& link);
void ChangeBaudRate(TIcdLink& link, uint32_t baud, int timeoutMs);
void TestRS232Link(TIcdLink& link, int timeoutMs);
std::string SetSignalStates(TIcdLink& link, const std::string& directionsAndData);
std::string ReportSignalStates(TIcdLink& link);
void WriteICDDataEEPROM(TIcdLink& link, const memdata& block);
memdata ReadICDDataEEPROM(TIcdLink& link, uint8_t address, uint8_t count);
// The families the ICD's firmware can program (its one-byte answer, converted).
FamilySet GetSupportedTargetFamily(TIcdLink& link);
uint8_t GetMaxPacketSize(TIcdLink& link);
void StartFirmwareReload(TIcdLink& link, int timeoutMs);
void WriteICDROM(TIcdLink& link, const memdata& block);
void FinishFirmwareReload(TIcdLink& link);
memdata ReadICDROM(TIcdLink& link, uint32_t address, uint8_t count);
void EraseICDROM(TIcdLink& link, uint32_t address, uint8_t blocks);
void StartFirmware(TIcdLink& link);

// Target programming commands.
void ProgrammingVoltageOn(TIcdLink& link, bool threeVolt);
void ProgrammingVoltageOff(TIcdLink& link);
// Sends the access mode of the ICD algorithm code (driver/link/accessmode.h).
void SetTargetROMAccess(TIcdLink& link, IcdAlgorithm code);
void WriteTargetROM(TIcdLink& link, const memdata& block, int timeoutMs);
void EraseTarget(TIcdLink& link, uint8_t eraseType);
memdata ReadTargetROM(TIcdLink& link, uint32_t address, uint8_t count);
void WriteTargetDataEEPROM(TIcdLink& link, const memdata& block);
memdata ReadTargetDataEEPROM(TIcdLink& link, uint16_t address, uint8_t count);

// Debugger commands; the PC values are 24 bits.
void HoldReset(TIcdLink& link);
void ReleaseReset(TIcdLink& link);
void ResetIntoDebugger(TIcdLink& link, uint8_t parameter);
uint32_t HaltTarget(TIcdLink& link);
void ContinueTarget(TIcdLink& link, uint32_t pc, bool userStream);
uint32_t SingleStep(TIcdLink& link);
uint32_t CheckDebugger(TIcdLink& link);
memdata DebugReadRAM8(TIcdLink& link, uint16_t address, uint8_t count);
void DebugWriteRAM(TIcdLink& link, const memdata& block);
memdata DebugReadDataEEPROM(TIcdLink& link, uint16_t address, uint8_t count);
void DebugWriteDataEEPROM(TIcdLink& link, const memdata& block);
void DebugWriteROM(TIcdLink& link, const memdata& block);
memdata DebugReadROM(TIcdLink& link, uint32_t address, uint8_t count);
uint16_t DebugReadTargetSpeed(TIcdLink& link);
memdata DebugReadStack(TIcdLink& link, uint16_t address, uint8_t count);
void DebugWriteStack(TIcdLink& link, const memdata& block);
memdata DebugReadRAM16(TIcdLink& link, uint16_t address, uint8_t count);

// Hawk (stand-alone programmer) commands.
void ToggleClkData(TIcdLink& link);
void SetHawkPinoutAndVdd(TIcdLink& link, uint8_t pinout, uint8_t vddLow, uint8_t vddHigh);
void HawkDeactivate(TIcdLink& link, uint8_t status);
void SetHawkVpp(TIcdLink& link, uint8_t selection);
void HawkSetStatus(TIcdLink& link, uint8_t status);
uint16_t HawkReadTargetVdd(TIcdLink& link, uint8_t source);
void HawkButtonControl(TIcdLink& link, bool enabled);
void ConfigurePinout(TIcdLink& link);
uint8_t PollHawkButton(TIcdLink& link);

}  // namespace tethra
