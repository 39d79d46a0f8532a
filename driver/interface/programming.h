// The workers of the programming exports: download, verify, erase, blank check, read-back,
// checksum, configuration and device-ID reads, the mode setters, chip forcing, the target test
// and name, the supply reading, and the queued modify patches.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"
#include "tethra.h"

namespace tethra {

// The host's progress callback as the family flows call it.
TProgress ProgressOf(TethraProgressCallback callback);

// exportName is registered as the lock holder: the export that runs the download.
bool DownloadToTarget(DriverSession& session, const char* exportName, const std::string& fileName,
                      uint8_t* debugDownload, const TProgress& progress, const MsgRef& msg,
                      bool eraseFlag);
bool VerifyHexFile(DriverSession& session, const std::string& fileName, const TProgress& progress,
                   const MsgRef& msg);
bool GetVerificationResults(DriverSession& session, char* buffer, int32_t bufferSize,
                            int32_t* needed, uint8_t* text);
bool EraseChip(DriverSession& session, uint8_t eraseKind, const MsgRef& msg);
bool VerifyBlank(DriverSession& session, int32_t region, bool cancelable, const TProgress& progress,
                 const MsgRef& msg);
bool ReadConfigurationText(DriverSession& session, uint8_t* rawText, int32_t rawCapacity,
                           uint8_t* fuseText, int32_t fuseCapacity, const MsgRef& msg);
bool UploadFromTarget(DriverSession& session, const std::string& fileName,
                      const TProgress& progress, const MsgRef& msg);
bool CalcChecksum(DriverSession& session, uint16_t* checksum, const TProgress& progress,
                  const MsgRef& msg);
bool SetEraseMode(DriverSession& session, uint8_t eraseMode, uint8_t programMode,
                  const MsgRef& msg);
bool SetBurnMode(DriverSession& session, uint8_t burnMode, const MsgRef& msg);
bool SetProgrammingVoltage(DriverSession& session, bool on, const MsgRef& msg);
bool ForceChip(DriverSession& session, const std::string& chipName, const MsgRef& msg);
bool GetDeviceId(DriverSession& session, uint8_t families, uint8_t* idText, int32_t capacity,
                 const MsgRef& msg);
bool ReadVdd(DriverSession& session, uint8_t source, double* volts, const MsgRef& msg);
bool TestTarget(DriverSession& session, uint8_t* targetName, int32_t capacity, const MsgRef& msg);
bool GetTargetName(DriverSession& session, uint8_t* targetName, int32_t capacity, bool keepSession,
                   const MsgRef& msg);
bool GetSupportedTargets(DriverSession& session, uint8_t* targets, uint8_t* icdFamilies,
                         const MsgRef& msg);
bool SetJSeriesChip(DriverSession& session, bool jSeries, const MsgRef& msg);
bool ModifyRom(DriverSession& session, uint32_t address, uint32_t count, const uint8_t* buffer,
               const MsgRef& msg);
bool ModifyEeprom(DriverSession& session, uint16_t address, uint16_t count, const uint8_t* buffer,
                  const MsgRef& msg);

}  // namespace tethra
