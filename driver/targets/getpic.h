// Target detection: the process-wide owner of the current target's family object. It finds the
// chip record by the device ID read from the target or by a name the user forced, creates the
// family object the record calls for, hands it the record, the debug-information record and the
// programming modes, and keeps it while the same chip stays connected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/chiprecord.h"
#include "driver/link/icdlink.h"
#include "driver/targets/fpic.h"
#include "driver/targets/userstream.h"
#include "tethra.h"

namespace tethra {

// What the host chose about detection: a chip forced by name (empty: read the device ID), J-series
// mode, and the callback told when no target answers.
struct TDetectionSettings {
  std::string ForcedChipName;
  bool JSeriesMode = false;
  TethraTargetErrorCallback TargetErrorCallback = nullptr;
};

// How the device ID of a family is read: the ICD algorithm code selected first, then the ID's
// address and length in target ROM. The ID is the first two bytes, low byte first.
struct TDeviceIdRead {
  IcdAlgorithm code;
  uint32_t address;
  uint8_t count;
};
inline constexpr TDeviceIdRead kPic16IdRead{IcdAlgorithm::Pic16, 0x2006, 2};
inline constexpr TDeviceIdRead kPic18IdRead{IcdAlgorithm::Pic18Fxx2xx8, 0x3FFFFE, 2};
inline constexpr TDeviceIdRead kDspicIdRead{IcdAlgorithm::Dspic30F, 0xFF0000, 3};
// The J-series parts enter programming mode by the low-voltage key sequence, which only their own
// algorithms send; the 16-bit J-series parts answer under one of two.
inline constexpr TDeviceIdRead kPic18JSeriesIdRead{IcdAlgorithm::Pic18FxxJxx, 0x3FFFFE, 2};
inline constexpr TDeviceIdRead kDspic33JSeriesIdRead{IcdAlgorithm::Dspic33F_Pic24H, 0xFF0000, 3};
inline constexpr TDeviceIdRead kPic24FJSeriesIdRead{IcdAlgorithm::Pic24F, 0xFF0000, 3};

// Selects the read's algorithm and reads the ID word (0 where the ICD returns fewer bytes).
uint16_t ReadDeviceId(TIcdLink& link, const TDeviceIdRead& read);

// The family object a chip record calls for; none for algorithm 0 and for families this library
// cannot program yet.
std::unique_ptr<TFPIC> CreateFamilyObject(const TChipRecord& record);

class TGetPic {
 public:
  static TGetPic& Instance();

  uint8_t ProgramMode = 1;
  uint8_t EraseMode = 0;
  uint8_t BreakMode = 0;
  uint8_t BurnMode = 7;

  TFPIC* CurrentTarget() const { return hasCurrent_ ? current_.get() : nullptr; }
  TFPIC* DetectById(TIcdLink& link, uint16_t id, FamilySet families);
  TFPIC* SelectByName(TIcdLink& link, const std::string& name);

  void SetEraseMode(uint8_t mode);
  void SetProgramMode(uint8_t mode);
  void SetBurnMode(uint8_t mode);
  // Stores the break mode and passes it to the current target when that can be debugged; true
  // when it was passed.
  bool SetBreakMode(uint8_t mode);
  // The handler of the debugged program's output, handed to every debug-capable target from now
  // on (and to the current one).
  void SetStreamHandler(TOutputHandler handler);

  // Reads the device ID (or takes the forced chip) and returns the current target, or none with
  // the reason in message. keepSession leaves the target in programming access.
  TFPIC* DetectTarget(TIcdLink& link, const TDetectionSettings& settings, bool keepSession,
                      std::string& message);

  // The chip the last detection matched although its family has no object in this library yet;
  // empty when there was none.
  const std::string& UnsupportedChip() const { return unsupportedChip_; }
  // The last detection ended because the ICD stopped answering: its message is the link's failure,
  // and no fixed not-detected text may stand in for it.
  bool DetectionLostTheIcd() const { return lostTheIcd_; }

  // The object that stands for the ICD itself in a firmware update, for an ICD of this kind (the
  // connection state): the vendor firmware's ICD ROM, or the Microchip firmware's ICD memory;
  // none for a kind that cannot be updated. Kept for the next update when the class fits.
  TFPIC* IcdTargetFor(TIcdLink& link, uint8_t kind);

  // The library is unloading: the current target and the ICD's object go.
  void Release();

 private:
  TGetPic() = default;
  TFPIC* Adopt(TIcdLink& link, const TChipRecord& record, bool wide);
  // Hands the library's debugging settings to a target that can be debugged.
  void HandDebugSettings(TFPIC& target, bool withStream);
  TFPIC* DetectInJSeriesMode(TIcdLink& link, FamilySet families);
  TFPIC* DetectInNormalMode(TIcdLink& link, FamilySet families, bool keepSession, uint16_t ids[3]);
  std::string NotFoundMessage(TIcdLink& link, FamilySet families, const uint16_t ids[3]);

  TOutputHandler streamHandler_;
  std::unique_ptr<TFPIC> current_;
  std::unique_ptr<TFPIC> icdTarget_;
  bool hasCurrent_ = false;
  // A chip that matched but whose family has no object in this library yet.
  std::string unsupportedChip_;
  bool lostTheIcd_ = false;
};

}  // namespace tethra
