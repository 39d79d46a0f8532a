#include "driver/interface/targetqueries.h"

#include <string>

#include "common/hextext.h"
#include "driver/interface/programmingflow.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/supply.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxll.h"
#include "driver/targets/getpic.h"

namespace tethra {

namespace {

constexpr int kSupplySettleMs = 1000;

// One line "NAME=XXXX" of the device-ID text.
std::string IdLine(const char* family, uint16_t id) {
  return std::string(family) + "=" + UpperHex(id, 4) + "\r\n";
}

std::string ReadDeviceIds(DriverSession& session, uint8_t families) {
  const FamilySet requested = FamiliesFromHostSelector(families);
  const TDeviceIdRead& pic18 = session.Detection.JSeriesMode ? kPic18JSeriesIdRead : kPic18IdRead;
  std::string text;
  if (requested.Contains(kFamily14Bit))
    text += IdLine("PIC16", ReadDeviceId(session.Link, kPic16IdRead));
  if (requested.Contains(kFamilyPic18))
    text += IdLine("PIC18", ReadDeviceId(session.Link, pic18));
  if (requested.Contains(kFamily16Bit))
    text += IdLine("DSPIC", ReadDeviceId(session.Link, kDspicIdRead));
  return text;
}

// The target test's verdict on a detected target; false with the reason in msg.
bool DetectedChipMatches(DriverSession& session, const std::string& name, const MsgRef& msg) {
  const std::string& forced = session.Detection.ForcedChipName;
  if (forced.empty() || name == forced)
    return true;
  msg.Write(texts::kDifferentChipSelected + name + texts::kWasDetected);
  return false;
}

}  // namespace

bool GetDeviceId(DriverSession& session, uint8_t families, uint8_t* idText, int32_t capacity,
                 const MsgRef& msg) {
  const GuardedOperation operation{
      .name = "DBG_GET_DEVICE_ID", .lock = CommandLock::ReleaseOnly, .kind = IsDebugCapableKind};
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    if (!session.Link.HawkBootloaderSeen && !session.Detection.JSeriesMode)
      SelectProgrammingSupply(session.Link, IcdRevision(session.Link), true);
    WaitMs(kSupplySettleMs);
    const std::string text = ReadDeviceIds(session, families);
    ProgrammingVoltageOff(session.Link);
    WriteShortText(idText, capacity, text);
    return true;
  });
}

bool ReadVdd(DriverSession& session, uint8_t source, double* volts, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_READ_VDD", .lock = CommandLock::ReleaseOnly};
  return RunGuarded(session, operation, msg, [&] {
    double value = 0;
    if (session.Link.ConnectionState == VendorFirmware ||
        session.Link.ConnectionState == SlotLoader) {
      CheckLink(session.Link);
      value = MeasureTargetVdd(session.Link);
    } else if (session.Link.ConnectionState == Hawk) {
      CheckLink(session.Link);
      value = HawkReadTargetVdd(session.Link, source) / 100.0;
    } else {
      msg.Write(texts::kUnsupportedKind);
      return false;
    }
    if (volts != nullptr)
      *volts = value;
    return true;
  });
}

bool TestTarget(DriverSession& session, uint8_t* targetName, int32_t capacity, const MsgRef& msg) {
  return RunGuarded(session, StandardOperation("DBG_TEST_TARGET"), msg, [&] {
    // A forced chip that detection refuses gets its own text; else detection's reason.
    const NotDetectedText notDetected = [&](const std::string& reason) {
      return session.Detection.ForcedChipName.empty() ? reason : texts::kForcedChipUnusable;
    };
    try {
      TFPIC* target = DetectForFlow(session, true, false, notDetected, msg);
      if (target == nullptr)
        return false;
      const std::string name = target->GetChipName();
      WriteShortText(targetName, capacity, name);
      return DetectedChipMatches(session, name, msg);
    } catch (const EICDException& error) {
      msg.Write(texts::kTestTargetFailed + error.Message());
      return false;
    }
  });
}

bool GetTargetName(DriverSession& session, uint8_t* targetName, int32_t capacity, bool keepSession,
                   const MsgRef& msg) {
  return RunGuarded(session, GuardedOperation{.name = "DBG_GET_TARGET_NAME"}, msg, [&] {
    if (session.Link.ConnectionState == NoResponse) {
      WriteShortText(targetName, capacity, "");
      return true;
    }
    if (!IsDebugCapableKind(session.Link.ConnectionState)) {
      msg.Write(texts::kUnsupportedKind);
      return false;
    }
    TFPIC* target = DetectForFlow(session, true, keepSession, FixedText(texts::kNoTargetText), msg);
    WriteShortText(targetName, capacity, target != nullptr ? target->GetChipName() : "");
    return target != nullptr;
  });
}

bool GetSupportedTargets(DriverSession& session, uint8_t* targets, uint8_t* icdFamilies,
                         const MsgRef& msg) {
  return RunGuarded(session, GuardedOperation{.name = "DBG_GET_SUPPORTED_TARGETS"}, msg, [&] {
    CheckLink(session.Link);
    const FamilySet families = GetSupportedTargetFamily(session.Link);
    if (icdFamilies != nullptr)
      *icdFamilies = IcdAnswerOf(families);
    if (targets != nullptr)
      *targets = HostSelectorOf(families);
    return true;
  });
}

}  // namespace tethra
