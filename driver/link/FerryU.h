// The slot loader: a USB unit made of a master ICD and a row of slave slots, each slot programming
// one target. It speaks the vendor packet protocol, but most of its work goes through one
// forwarding command (0xAB) whose first payload byte is a loader sub-command; the loader answers
// each raw-sent request with a single handshake byte (0x06 or 0x07) and sends the results of the
// forwarded work as packets of code 0x09.
//
// While a loader is attached the link's target commands reach the selected slot's chip, and a few
// of them (reading target ROM, the supported families, switching the programming voltage off, the
// line-rate limit) are answered by the loader itself. The link record owns the loader; it works
// through the link's device port and goes with it. Only the USB build can make one: in the
// serial build a loader greeting ends in the firmware-needs-reloading outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/link/icdlink.h"
#include "driver/link/memdata.h"

namespace tethra {

inline constexpr size_t kLoaderSlotEntries = 256;
inline constexpr size_t kLoaderSlotEntryBytes = 5;
inline constexpr uint8_t kNoSlot = 255;

// What the loader told about itself, in the layout hosts read through DBG_GET_ICD_INFO.
struct TLoaderInfo {
  uint32_t size = 1292;
  uint8_t greeting[3] = {};  // firmware major, minor, hardware revision
  uint8_t slotCount = 0;
  uint8_t slots[kLoaderSlotEntries][kLoaderSlotEntryBytes] = {};
  uint8_t valid = 0;
};
static_assert(sizeof(TLoaderInfo) == 1292, "the record's layout is read by hosts");

// A slot entry whose slave holds no usable firmware.
bool SlotFirmwareInvalid(const TLoaderInfo& info, size_t slot);

// The loader's commands: the raw sends and handshakes, the forwarded sub-commands, and the
// slot-aware variants of the link commands.
class TPicCmdInterfaceBase {
 public:
  explicit TPicCmdInterfaceBase(TIcdLink& link) : link_(link) {}
  virtual ~TPicCmdInterfaceBase() = default;

  // Turning compatibility on is kept; turning it off is ignored once on.
  void SetCompatibility(bool on) { compatibility_ = compatibility_ || on; }
  bool Compatibility() const { return compatibility_; }
  void Log(const std::string& text);
  const TLoaderInfo& Info() const { return info_; }
  uint8_t SelectedSlot() const { return selected_; }

  void SubCmd30(uint8_t value);
  TLoaderInfo QueryInfo();
  // Parses a greeting (0xE8) or status (0xA3) given as code and payload, reading from the line
  // what is missing (all of it when bytes is empty).
  void ParseInfo(std::string bytes);
  void ExpectHandshake(uint8_t expected);
  void SubCmd40(uint8_t value);
  void SubCmd20(uint8_t mask);
  void StartLoaderFirmware();
  void ResetLoader();
  // mode 2: the slot number from 1 (sent as slot - 1); mode 0: a slot mask; mode 1: none.
  void SelectSlot(uint8_t mode, uint8_t value);
  void RawSend(uint8_t code, const std::string& payload);
  void SendAck();
  void EndSlotAccess();
  void LoaderVppOn();
  uint8_t LoaderHardwareRevision() const { return info_.greeting[2]; }
  bool NoSlotSelected() const { return selected_ == kNoSlot; }
  void LoaderVppOff();
  memdata LoaderReadROM(uint32_t address, uint8_t count);
  uint8_t LoaderFamily();
  // The slaves' firmware flash, in the slots the last mode-0 selection named.
  void SlotWrite(const memdata& block);
  void SlotEraseBlocks(uint32_t address, uint8_t count);
  // True when every slot of expectedMask holds the block.
  bool SlotVerify(const memdata& block, uint8_t expectedMask);
  virtual uint32_t MaxBaudRate() const = 0;
  void EnableCompatibility(uint8_t value);

 private:
  IDevicePort& Port();
  std::string ForwardResult(uint8_t sub, const std::string& args, int timeoutMs);

  TIcdLink& link_;
  bool compatibility_ = false;
  TLoaderInfo info_;
  uint8_t selected_ = kNoSlot;
};

// The Ferry's and the gang loader's command interfaces differ only in name; both take up to
// 250000 baud.
class TPicCmdInterface : public TPicCmdInterfaceBase {
 public:
  using TPicCmdInterfaceBase::TPicCmdInterfaceBase;
  uint32_t MaxBaudRate() const override { return 250000; }
};
class TGangCmdInterface : public TPicCmdInterfaceBase {
 public:
  using TPicCmdInterfaceBase::TPicCmdInterfaceBase;
  uint32_t MaxBaudRate() const override { return 250000; }
};

class TLoaderBase {
 public:
  TLoaderBase(TIcdLink& link, std::unique_ptr<TPicCmdInterfaceBase> commands);
  virtual ~TLoaderBase() = default;

  bool FirmwareStarted() const { return firmwareStarted_; }
  // The stored record; a loader that has not told yet is reset so that it greets.
  TLoaderInfo GetInfo();
  bool InfoValid() const { return commands_->Info().valid != 0; }
  // Slot 0 deselects; any other number selects that slot.
  void SelectSlotFromRecord(uint8_t slot);
  // The greeting as read (code, payload, checksum).
  void AcceptGreeting(const std::string& bytes);
  void Reset(bool sendAck);
  // The master restarts into its loader, which takes new master firmware; the loader's firmware
  // no longer runs until StartFirmware.
  void ResetLoader();
  void StartFirmware();
  void EndSlotAccess() { commands_->EndSlotAccess(); }
  void VppOn() { commands_->LoaderVppOn(); }
  uint8_t LoaderHardwareRevision() const { return commands_->LoaderHardwareRevision(); }
  bool NoSlotSelected() const { return commands_->NoSlotSelected(); }
  uint8_t Family() { return commands_->LoaderFamily(); }
  void VppOff() { commands_->LoaderVppOff(); }
  double ClockFactor() const { return 40.0; }
  uint32_t MaxBaudRate() const { return commands_->MaxBaudRate(); }
  memdata LoaderReadROM(uint32_t address, uint8_t count) {
    return commands_->LoaderReadROM(address, count);
  }
  // Whether the loader still answers its status request.
  bool Answers();
  TPicCmdInterfaceBase& Commands() { return *commands_; }
  const std::string& LastGreeting() const { return greeting_; }

 private:
  TIcdLink& link_;
  std::unique_ptr<TPicCmdInterfaceBase> commands_;
  bool firmwareStarted_ = false;
  std::string greeting_;
};

class TFerry : public TLoaderBase {
 public:
  explicit TFerry(TIcdLink& link);
};
class TGangLoader : public TLoaderBase {
 public:
  explicit TGangLoader(TIcdLink& link);
};

// The loader for the link's connection state (6: a Ferry, 7: a gang loader), made on the link's
// port when there is none yet. Raises EICDException in the serial build, which has no loader.
TLoaderBase& AttachSlotLoader(TIcdLink& link, uint8_t state);

}  // namespace tethra
