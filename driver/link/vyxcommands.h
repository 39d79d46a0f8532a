// One function per command of the ICD's vendor firmware. Each builds its request, exchanges it
// over the link, checks the reply and returns its content; an ICD failure is raised again with
// the command's own prefix in front of its message.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"
#include "driver/target/memdata.h"

namespace tethra {

// Link and maintenance commands.
std::string ReportFirmwareVersion(DriverSession& session);
void ChangeBaudRate(DriverSession& session, uint32_t baud, int timeoutMs);
void TestRS232Link(DriverSession& session, int timeoutMs);
std::string SetSignalStates(DriverSession& session, const std::string& directionsAndData);
std::string ReportSignalStates(DriverSession& session);
void WriteICDDataEEPROM(DriverSession& session, const memdata& block);
memdata ReadICDDataEEPROM(DriverSession& session, uint8_t address, uint8_t count);
uint8_t GetSupportedTargetFamily(DriverSession& session);
uint8_t GetMaxPacketSize(DriverSession& session);
void StartFirmwareReload(DriverSession& session, int timeoutMs);
void WriteICDROM(DriverSession& session, const memdata& block);
void FinishFirmwareReload(DriverSession& session);
memdata ReadICDROM(DriverSession& session, uint32_t address, uint8_t count);
void EraseICDROM(DriverSession& session, uint32_t address, uint8_t blocks);
void StartFirmware(DriverSession& session);

// Target programming commands.
void ProgrammingVoltageOn(DriverSession& session, bool threeVolt);
void ProgrammingVoltageOff(DriverSession& session);
uint8_t AccessModeForAlgorithm(int algorithmCode);  // raises for codes outside the table
void SetTargetROMAccess(DriverSession& session, int family, int algorithmCode);
void WriteTargetROM(DriverSession& session, const memdata& block, int timeoutMs);
void EraseTarget(DriverSession& session, uint8_t eraseType);
memdata ReadTargetROM(DriverSession& session, uint32_t address, uint8_t count);
void WriteTargetDataEEPROM(DriverSession& session, const memdata& block);
memdata ReadTargetDataEEPROM(DriverSession& session, uint16_t address, uint8_t count);

// Debugger commands; the PC values are 24 bits.
void HoldReset(DriverSession& session);
void ReleaseReset(DriverSession& session);
void ResetIntoDebugger(DriverSession& session, uint8_t parameter);
uint32_t HaltTarget(DriverSession& session);
void ContinueTarget(DriverSession& session, uint32_t pc, bool userStream);
uint32_t SingleStep(DriverSession& session);
uint32_t CheckDebugger(DriverSession& session);
memdata DebugReadRAM8(DriverSession& session, uint16_t address, uint8_t count);
void DebugWriteRAM(DriverSession& session, const memdata& block);
memdata DebugReadDataEEPROM(DriverSession& session, uint16_t address, uint8_t count);
void DebugWriteDataEEPROM(DriverSession& session, const memdata& block);
void DebugWriteROM(DriverSession& session, const memdata& block);
memdata DebugReadROM(DriverSession& session, uint32_t address, uint8_t count);
uint16_t DebugReadTargetSpeed(DriverSession& session);
memdata DebugReadStack(DriverSession& session, uint16_t address, uint8_t count);
void DebugWriteStack(DriverSession& session, const memdata& block);
memdata DebugReadRAM16(DriverSession& session, uint16_t address, uint8_t count);

// Hawk (stand-alone programmer) commands.
void ToggleClkData(DriverSession& session);
void SetHawkPinoutAndVdd(DriverSession& session, uint8_t pinout, uint8_t vddLow, uint8_t vddHigh);
void HawkDeactivate(DriverSession& session, uint8_t status);
void SetHawkVpp(DriverSession& session, uint8_t selection);
void HawkSetStatus(DriverSession& session, uint8_t status);
uint16_t HawkReadTargetVdd(DriverSession& session, uint8_t source);
void HawkButtonControl(DriverSession& session, bool enabled);
void ConfigurePinout(DriverSession& session);
uint8_t PollHawkButton(DriverSession& session);

}  // namespace tethra
