// The exported functions. Each one copies its text arguments and hands over to its worker through
// RunGuarded; no logic lives here.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/pc_chipr.h"
#include "common/pc_dirs.h"
#include "driver/interface/blankcheck.h"
#include "driver/interface/breakpoints.h"
#include "driver/interface/calibration.h"
#include "driver/interface/checksum.h"
#include "driver/interface/configurationtext.h"
#include "driver/interface/connection.h"
#include "driver/interface/connsettings.h"
#include "driver/interface/debugmemory.h"
#include "driver/interface/deviceinfo.h"
#include "driver/interface/download.h"
#include "driver/interface/erase.h"
#include "driver/interface/firmwareupdate.h"
#include "driver/interface/fixtureport.h"
#include "driver/interface/guardedop.h"
#include "driver/interface/hawk.h"
#include "driver/interface/launcher.h"
#include "driver/interface/modifypatches.h"
#include "driver/interface/notavailable.h"
#include "driver/interface/productiontest.h"
#include "driver/interface/progdump.h"
#include "driver/interface/programmingflow.h"
#include "driver/interface/programmingsettings.h"
#include "driver/interface/rawcommand.h"
#include "driver/interface/resetline.h"
#include "driver/interface/revision.h"
#include "driver/interface/runcontrol.h"
#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/interface/targetqueries.h"
#include "driver/interface/upload.h"
#include "driver/interface/verify.h"
#include "driver/link/buildkind.h"
#include "driver/link/comport.h"
#include "driver/link/debuglog.h"
#include "platform/applicationinfo.h"
#include "tethra.h"

using namespace tethra;

namespace {

uint8_t AsResult(bool value) {
  return value ? 1 : 0;
}

// For the few exports without a message pair: a failure is only a false result.
uint8_t Quietly(const Worker& worker) {
  return AsResult(RunConverting("", MsgRef(), worker));
}

// The runs that report the debug status as one byte.
uint8_t GoWithByteStatus(const char* name, int32_t* stop, uint8_t* debugStatus,
                         uint8_t* breakReached, const MsgRef& msg, uint8_t userStream) {
  uint16_t status = 0;
  const bool ran =
      GoTarget(TheSession(), name, userStream != 0, false, {stop, &status, breakReached}, msg);
  if (ran && debugStatus != nullptr)
    *debugStatus = uint8_t(status);
  return AsResult(ran);
}

}  // namespace

extern "C" {

void DBG_NAME(uint8_t* result) {
  WriteShortText(result, kShortTextMax, kLibraryName);
}

void DBG_DLL_VERSION(uint8_t* result) {
  WriteShortText(result, kShortTextMax, TETHRA_LIBRARY_VERSION);
}

uint8_t DBG_LOCK(void) {
  return AsResult(TheSession().CommandInProgress);
}

uint8_t DBG_SET_SW_SUPPORT_INFO(const TethraSoftwareSupportInfo* info) {
  if (info == nullptr || info->size != kSoftwareSupportInfoSize)
    return 0;
  std::memcpy(TheSession().SoftwareSupport.data(), info, kSoftwareSupportInfoSize);
  return 1;
}

uint8_t DBG_SET_WARNING_CALLBACK(TethraWarningCallback callback, uint8_t* msg,
                                 int32_t msgCapacity) {
  const GuardedOperation operation{.name = "DBG_SET_WARNING_CALLBACK", .requireLink = false};
  return AsResult(RunGuarded(TheSession(), operation, MsgRef(msg, msgCapacity), [&] {
    TheSession().WarningCallback = callback;
    return true;
  }));
}

uint8_t DBG_SET_TARGET_ERROR_CALLBACK(TethraTargetErrorCallback callback, uint8_t* msg,
                                      int32_t msgCapacity) {
  const GuardedOperation operation{.name = "DBG_SET_TARGET_ERROR_CALLBACK", .requireLink = false};
  return AsResult(RunGuarded(TheSession(), operation, MsgRef(msg, msgCapacity), [&] {
    TheSession().Detection.TargetErrorCallback = callback;
    return true;
  }));
}

uint8_t DBG_STARTLOG(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(RunConverting("", MsgRef(msg, msgCapacity), [] {
    TDebugLog::Instance().StartLog();
    return true;
  }));
}

uint8_t DBG_FINISHLOG(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(RunConverting("", MsgRef(msg, msgCapacity), [] {
    TDebugLog::Instance().FinishLog();
    return true;
  }));
}

uint8_t DBG_SET_DIRECTORY(void) {
  return Quietly([] {
    SetChipDatabase(GetChipDatabasePath());
    return true;
  });
}

uint8_t DBG_GET_OPTIONS(uint8_t* options, int32_t* count) {
  if (count == nullptr)
    return 0;
  *count = 0;
  return Quietly([&] {
    std::vector<std::string> lines;
    const bool ok = ConnectionOptions(TheSession(), lines);
    for (const std::string& line : lines) {
      WriteShortText(options + *count * TETHRA_SHORTTEXT_SIZE, kShortTextMax, line);
      ++*count;
    }
    return ok;
  });
}

uint8_t DBG_IS_PORT_AVALIBLE(int32_t portNumber) {
  return Quietly([&] { return IsPortAvailable(portNumber); });
}

uint8_t DBG_ESTABLISH_COMMUNICATION(const uint8_t* settingsFile, uint8_t* msg,
                                    int32_t msgCapacity) {
  return AsResult(EstablishCommunication(TheSession(), ReadShortText(settingsFile),
                                         ConnectForm::Older, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_ESTABLISH_COMMUNICATION1(const uint8_t* settingsFile, uint8_t* msg,
                                     int32_t msgCapacity) {
  return AsResult(EstablishCommunication(TheSession(), ReadShortText(settingsFile),
                                         ConnectForm::Newer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_DISCONNECT(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(Disconnect(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_GET_DEVICE_INFO(int32_t* count, TethraDeviceRecord* devices) {
  std::vector<TethraDeviceRecord> list;
  const uint8_t result = Quietly([&] { return GetDeviceInfo(list); });
  if (count != nullptr)
    *count = static_cast<int32_t>(list.size());
  if (devices != nullptr)
    std::copy(list.begin(), list.end(), devices);
  return result;
}

uint8_t DBG_WREN_CHECK(void) {
  return Quietly(WrenCheck);
}

uint8_t DBG_HAWK_CHECK(void) {
  return Quietly(HawkCheck);
}

uint8_t DBG_GET_ICD_INFO(TethraIcdInfo* info) {
  return AsResult(GetIcdInfo(TheSession(), info));
}

uint8_t DBG_SET_SLOT(int32_t slot, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(SetSlot(TheSession(), slot, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_ICD_RESET(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(IcdReset(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_TEST_ICD(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(TestIcd(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_TEST_ICD1(uint8_t* firmwareText, int32_t firmwareTextCapacity, uint8_t* msg,
                      int32_t msgCapacity) {
  return AsResult(
      TestIcd1(TheSession(), firmwareText, firmwareTextCapacity, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_TEST_COMM(int32_t portNumber, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(TestComm(TheSession(), portNumber, MsgRef(msg, msgCapacity)));
}

void DBG_SET_IDLE_CALLBACK(TethraIdleCallback callback) {
  TApplicationInfo::Instance().SetIdleCallback(callback);
}

// ---- programming operations ----

uint8_t DBG_DOWNLOAD_TO_TARGET(const uint8_t* fileName, uint8_t* debugDownload,
                               TethraProgressCallback progress, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(DownloadToTarget(TheSession(), "DBG_DOWNLOAD_TO_TARGET", ReadShortText(fileName),
                                   debugDownload, ProgressOf(progress), MsgRef(msg, msgCapacity),
                                   true));
}

uint8_t DBG_DOWNLOAD_TO_TARGET1(const uint8_t* fileName, uint8_t* debugDownload,
                                TethraProgressCallback progress, uint8_t* msg, int32_t msgCapacity,
                                uint8_t eraseFlag) {
  return AsResult(DownloadToTarget(TheSession(), "DBG_DOWNLOAD_TO_TARGET1", ReadShortText(fileName),
                                   debugDownload, ProgressOf(progress), MsgRef(msg, msgCapacity),
                                   eraseFlag != 0));
}

uint8_t DBG_VERIFY_HEX_FILE(const uint8_t* fileName, TethraProgressCallback progress, uint8_t* msg,
                            int32_t msgCapacity) {
  return AsResult(VerifyHexFile(TheSession(), ReadShortText(fileName), ProgressOf(progress),
                                MsgRef(msg, msgCapacity)));
}

uint8_t DBG_GET_VERIFICATION_RESULTS(char* buffer, int32_t bufferSize, int32_t* needed,
                                     uint8_t* text) {
  return AsResult(GetVerificationResults(TheSession(), buffer, bufferSize, needed, text));
}

uint8_t DBG_ERASE_CHIP(uint8_t eraseKind, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(EraseChip(TheSession(), eraseKind, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_VERIFY_BLANK(int32_t region, uint8_t cancelable, TethraProgressCallback progress,
                         uint8_t* msg, int32_t msgCapacity) {
  return AsResult(VerifyBlank(TheSession(), region, cancelable != 0, ProgressOf(progress),
                              MsgRef(msg, msgCapacity)));
}

uint8_t DBG_READ_CONFIGURATION(uint8_t* rawText, int32_t rawTextCapacity, uint8_t* fuseText,
                               int32_t fuseTextCapacity, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ReadConfigurationText(TheSession(), rawText, rawTextCapacity, fuseText,
                                        fuseTextCapacity, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_UPLOAD_FROM_TARGET(const uint8_t* fileName, TethraProgressCallback progress,
                               uint8_t* msg, int32_t msgCapacity) {
  return AsResult(UploadFromTarget(TheSession(), ReadShortText(fileName), ProgressOf(progress),
                                   MsgRef(msg, msgCapacity)));
}

uint8_t DBG_CALC_CHECKSUM(uint16_t* checksum, TethraProgressCallback progress, uint8_t* msg,
                          int32_t msgCapacity) {
  return AsResult(
      CalcChecksum(TheSession(), checksum, ProgressOf(progress), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_SET_ERASE_MODE(uint8_t eraseMode, uint8_t programMode, uint8_t* msg,
                           int32_t msgCapacity) {
  return AsResult(SetEraseMode(TheSession(), eraseMode, programMode, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_SET_BURN_MODE(uint8_t burnMode, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(SetBurnMode(TheSession(), burnMode, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_SET_PROGRAMMING_VOLTAGE(uint8_t on, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(SetProgrammingVoltage(TheSession(), on != 0, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_FORCE_CHIP(const uint8_t* chipName, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ForceChip(TheSession(), ReadShortText(chipName), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_GET_DEVICE_ID(uint8_t families, uint8_t* idText, int32_t idTextCapacity, uint8_t* msg,
                          int32_t msgCapacity) {
  return AsResult(
      GetDeviceId(TheSession(), families, idText, idTextCapacity, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_READ_VDD(uint8_t source, double* volts, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ReadVdd(TheSession(), source, volts, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_TEST_TARGET(uint8_t* targetName, int32_t targetNameCapacity, uint8_t* msg,
                        int32_t msgCapacity) {
  return AsResult(
      TestTarget(TheSession(), targetName, targetNameCapacity, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_GET_TARGET_NAME(uint8_t* targetName, int32_t targetNameCapacity, uint8_t keepSession,
                            uint8_t* msg, int32_t msgCapacity) {
  return AsResult(GetTargetName(TheSession(), targetName, targetNameCapacity, keepSession != 0,
                                MsgRef(msg, msgCapacity)));
}

uint8_t DBG_GET_SUPPORTED_TARGETS(uint8_t* targets, uint8_t* icdFamilies, uint8_t* msg,
                                  int32_t msgCapacity) {
  return AsResult(
      GetSupportedTargets(TheSession(), targets, icdFamilies, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_SET18FJCHIP(uint8_t jSeries, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(SetJSeriesChip(TheSession(), jSeries != 0, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_MODIFY_ROM(uint32_t address, uint32_t count, const uint8_t* buffer, uint8_t* msg,
                       int32_t msgCapacity) {
  return AsResult(ModifyRom(TheSession(), address, count, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_MODIFY_EEPROM(uint16_t address, uint16_t count, const uint8_t* buffer, uint8_t* msg,
                          int32_t msgCapacity) {
  return AsResult(ModifyEeprom(TheSession(), address, count, buffer, MsgRef(msg, msgCapacity)));
}

// ---- the target's reset line ----

uint8_t DBG_HALT(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(HoldTargetInReset(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_RUN(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ReleaseDetectedTarget(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_MCLR_VDD(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ReleaseTargetWithSupply(TheSession(), MsgRef(msg, msgCapacity)));
}

// ---- maintenance ----

uint8_t DBG_START_BOOTLOADER(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(StartBootloader(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_UPDATE_FIRMWARE(const uint8_t* fileName, TethraProgressCallback progress, uint8_t* msg,
                            int32_t msgCapacity) {
  return AsResult(UpdateFirmwareExport(TheSession(), ReadShortText(fileName), ProgressOf(progress),
                                       MsgRef(msg, msgCapacity)));
}

// ---- oscillator calibration ----

uint8_t DBG_CALIBRATE_TARGET(uint16_t* opcode, double* clock, uint8_t* msg, int32_t msgCapacity,
                             uint8_t icdChip) {
  return AsResult(
      CalibrateTarget(TheSession(), opcode, clock, icdChip == 1, MsgRef(msg, msgCapacity)));
}

// ---- debugging: running the target ----

uint8_t DBG_RESET(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ResetIntoDebugger(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_GO(int32_t* stop, uint8_t* debugStatus, uint8_t* breakReached, uint8_t* msg,
               int32_t msgCapacity) {
  return GoWithByteStatus("DBG_GO", stop, debugStatus, breakReached, MsgRef(msg, msgCapacity), 1);
}

uint8_t DBG_GO1(int32_t* stop, uint8_t* debugStatus, uint8_t* breakReached, uint8_t* msg,
                int32_t msgCapacity, uint8_t userStream) {
  return GoWithByteStatus("DBG_GO1", stop, debugStatus, breakReached, MsgRef(msg, msgCapacity),
                          userStream);
}

uint8_t DBG_GO2(int32_t* stop, uint16_t* debugStatus, uint8_t* breakReached, uint8_t* msg,
                int32_t msgCapacity, uint8_t userStream) {
  return AsResult(GoTarget(TheSession(), "DBG_GO2", userStream != 0, true,
                           {stop, debugStatus, breakReached}, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_STEP(int32_t* stop, uint8_t* debugStatus, uint8_t, uint8_t* msg, int32_t msgCapacity) {
  uint16_t status = 0;
  const bool stepped = StepTarget(TheSession(), "DBG_STEP", false, {stop, &status, nullptr},
                                  MsgRef(msg, msgCapacity));
  if (stepped && debugStatus != nullptr)
    *debugStatus = uint8_t(status);
  return AsResult(stepped);
}

uint8_t DBG_STEP2(int32_t* stop, uint16_t* debugStatus, uint8_t, uint8_t* msg,
                  int32_t msgCapacity) {
  return AsResult(StepTarget(TheSession(), "DBG_STEP2", true, {stop, debugStatus, nullptr},
                             MsgRef(msg, msgCapacity)));
}

uint8_t DBG_STOP(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(StopTarget(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_GET_CLOCK_SPEED(uint8_t redetect, double* speed, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(GetClockSpeed(TheSession(), redetect != 0, speed, MsgRef(msg, msgCapacity)));
}

// ---- debugging: breakpoints ----

uint8_t DBG_SET_BREAK(uint32_t address, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(
      SetProgramBreak(TheSession(), "DBG_SET_BREAK", address, 1, 0, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_SET_BREAK1(uint32_t address, uint8_t* msg, int32_t msgCapacity, uint8_t number,
                       uint8_t passCount) {
  return AsResult(SetProgramBreak(TheSession(), "DBG_SET_BREAK1", address, number, passCount,
                                  MsgRef(msg, msgCapacity)));
}

uint8_t DBG_CLEAR_BREAK(uint32_t address, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(
      ClearProgramBreak(TheSession(), "DBG_CLEAR_BREAK", address, 1, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_CLEAR_BREAK1(uint32_t address, uint8_t* msg, int32_t msgCapacity, uint8_t number) {
  return AsResult(ClearProgramBreak(TheSession(), "DBG_CLEAR_BREAK1", address, number,
                                    MsgRef(msg, msgCapacity)));
}

uint8_t DBG_SET_RAM_BREAK(uint16_t address, uint8_t accessType, uint8_t passCount, uint8_t* msg,
                          int32_t msgCapacity, uint8_t number, uint8_t value) {
  return AsResult(SetDataBreak(TheSession(),
                               {.address = address,
                                .accessType = accessType,
                                .passCount = passCount,
                                .number = number,
                                .value = value},
                               MsgRef(msg, msgCapacity)));
}

uint8_t DBG_CLEAR_RAM_BREAK(uint16_t address, uint8_t* msg, int32_t msgCapacity, uint8_t number) {
  return AsResult(ClearDataBreak(TheSession(), address, number, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_SET_BREAK_MODE(uint8_t mode, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(SetBreakMode(TheSession(), mode, MsgRef(msg, msgCapacity)));
}

// ---- debugging: memories, stacks and the program's stream ----

uint8_t DBG_READ_RAM(uint16_t address, uint16_t count, uint8_t* buffer, uint8_t* msg,
                     int32_t msgCapacity) {
  return AsResult(ReadRam(TheSession(), address, count, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_WRITE_RAM(uint16_t address, uint16_t count, const uint8_t* buffer, uint8_t* msg,
                      int32_t msgCapacity) {
  return AsResult(WriteRam(TheSession(), address, count, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_VALID_RAM(uint16_t address, uint16_t count, uint8_t* buffer, uint8_t* msg,
                      int32_t msgCapacity) {
  return AsResult(ValidRam(TheSession(), address, count, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_READ_ROM(uint8_t debugAccess, uint32_t address, uint32_t count, uint8_t* buffer,
                     uint8_t* msg, int32_t msgCapacity) {
  return AsResult(
      ReadRom(TheSession(), {debugAccess != 0, address, count}, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_WRITE_ROM(uint8_t debugAccess, uint32_t address, uint32_t count, const uint8_t* buffer,
                      uint8_t* msg, int32_t msgCapacity) {
  return AsResult(
      WriteRom(TheSession(), {debugAccess != 0, address, count}, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_READ_EEPROM(uint8_t debugAccess, uint16_t address, uint16_t count, uint8_t* buffer,
                        uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ReadEepromExport(TheSession(), {debugAccess != 0, address, count}, buffer,
                                   MsgRef(msg, msgCapacity)));
}

uint8_t DBG_WRITE_EEPROM(uint8_t debugAccess, uint16_t address, uint16_t count,
                         const uint8_t* buffer, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(WriteEepromExport(TheSession(), {debugAccess != 0, address, count}, buffer,
                                    MsgRef(msg, msgCapacity)));
}

uint8_t DBG_READ_HSTACK(uint16_t address, uint16_t count, uint8_t* buffer, uint8_t* msg,
                        int32_t msgCapacity) {
  return AsResult(
      ReadHardwareStack(TheSession(), address, count, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_WRITE_HSTACK(uint16_t address, uint16_t count, const uint8_t* buffer, uint8_t* msg,
                         int32_t msgCapacity) {
  return AsResult(
      WriteHardwareStack(TheSession(), address, count, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_READ_STACK(uint16_t* depth, uint8_t* buffer, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ReadByteStackExport(TheSession(), depth, buffer, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_SEND_TARGET_INPUT(uint8_t value, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(SendTargetInput(TheSession(), value, MsgRef(msg, msgCapacity)));
}

// Without a message pair the answer is only the result.
uint8_t DBG_SET_TARGET_OUTPUT(TethraOutputHandler handler) {
  return AsResult(SetTargetOutput(TheSession(), handler));
}

// ---- the production tests and the Hawk ----

uint8_t DBG_TEST_PRODUCTION(uint8_t testNumber, uint8_t revision, uint8_t* firmwareText,
                            int32_t firmwareTextCapacity, uint8_t* current, uint8_t* vdd,
                            uint8_t* vpp, uint8_t* msg, int32_t msgCapacity) {
  const TProductionArgs args{.testNumber = testNumber,
                             .revision = revision,
                             .firmwareText = firmwareText,
                             .firmwareTextCapacity = firmwareTextCapacity,
                             .current = current,
                             .vdd = vdd,
                             .vpp = vpp};
  return AsResult(TestProduction(TheSession(), {.fixtureSettings = FixtureSettingsFile()}, args,
                                 MsgRef(msg, msgCapacity)));
}

uint8_t DBG_READ_REVISION(uint8_t* revision, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(ReadRevision(TheSession(), revision, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_WRITE_REVISION(uint8_t revision, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(WriteRevision(TheSession(), revision, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_HAWK_SET_TARGET(uint8_t pinout, uint16_t vdd, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(HawkSetTarget(TheSession(), pinout, vdd, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_HAWK_DEACTIVATE(uint8_t status, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(HawkDeactivateSocket(TheSession(), status, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_HAWK_BUTTON_PRESSED(uint8_t* pressed, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(HawkButtonPressed(TheSession(), pressed, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_HAWK_SET_STATUS(uint8_t status, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(HawkSetStatusLamp(TheSession(), status, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_HAWK_BUTTON_CONTROL(uint8_t enable, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(HawkControlButton(TheSession(), enable, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_HAWK_PRODUCTION(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(HawkProductionStep(TheSession(), MsgRef(msg, msgCapacity)));
}

uint8_t DBG_HAWK_PRODUCTION_TEST(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(
      HawkProductionTest(TheSession(), FixtureSettingsFile(), {}, MsgRef(msg, msgCapacity)));
}

// The reply's text serves as the message. The serial build has no slave firmware to update and
// touches neither record.
uint8_t DBG_UPDATE_SLAVE_FW(const TethraSlaveFirmwareRequest* request,
                            TethraSlaveFirmwareReply* reply) {
  if constexpr (!kUsbBuild)
    return 0;
  if (request == nullptr || reply == nullptr)
    return 0;
  return AsResult(UpdateSlaveFirmwareExport(
      TheSession(), ReadShortText(request->fileName), static_cast<uint8_t>(request->slotMask),
      ProgressOf(request->progress), MsgRef(reply->text, kShortTextMax)));
}

uint8_t DBG_SEND_LL_COMMAND(uint8_t code, const uint8_t* data, uint8_t* replyText,
                            int32_t replyTextCapacity, uint8_t* msg, int32_t msgCapacity) {
  return AsResult(SendLLCommand(TheSession(), code, ReadShortText(data), replyText,
                                replyTextCapacity, MsgRef(msg, msgCapacity)));
}

uint8_t DBG_LAUNCH_CONFIGURATION(const uint8_t* directory, TethraConnectionRecord* connection,
                                 uint8_t* msg, int32_t msgCapacity) {
  return AsResult(LaunchConfiguration(TheSession(), ReadShortText(directory), connection,
                                      MsgRef(msg, msgCapacity)));
}

void dbg_test_read_prog_data(uint32_t start, uint32_t count, const uint8_t* fileName) {
  DumpProgramMemory(TheSession(), start, count, ReadShortText(fileName));
}

}  // extern "C"
