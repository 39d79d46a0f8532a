#include "driver/link/FerryU.h"

#include <algorithm>
#include <filesystem>

#include "common/hextext.h"
#include "driver/link/buildkind.h"
#include "driver/link/debuglog.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxll.h"
#include "platform/applicationinfo.h"
#include "platform/clock.h"

namespace tethra {

namespace {

constexpr uint8_t kForward = 0xAB;
constexpr uint8_t kStatusRequest = 0x10;
constexpr uint8_t kGreetingCode = 0xE8;
constexpr uint8_t kStatusCode = 0xA3;
constexpr uint8_t kStartFirmwareCode = 0xB0;
constexpr uint8_t kVppOnCode = 0x40;
constexpr uint8_t kVppOffCode = 0x47;
constexpr uint8_t kReadRomCode = 0x44;
constexpr uint8_t kReadRomReply = 0xC4;
constexpr uint8_t kFamilyCode = 0x1A;
constexpr uint8_t kFamilyReply = 0xE5;
constexpr uint8_t kResultCode = 0x09;
constexpr uint8_t kDoneCode = 0x07;

constexpr uint8_t kSubSelect = 0x10;
constexpr uint8_t kSubHold = 0x20;
constexpr uint8_t kSub30 = 0x30;
constexpr uint8_t kSub40 = 0x40;
constexpr uint8_t kSubWrite = 0x50;
constexpr uint8_t kSubVerify = 0x51;
constexpr uint8_t kSubErase = 0x52;
constexpr uint8_t kSubEndAccess = 0x60;
constexpr uint8_t kSubCompatibility = 0x70;

constexpr int kInfoReadMs = 2000;
constexpr int kHandshakeReadMs = 1000;
constexpr int kHandshakeTotalMs = 1500;
constexpr int kStartFirmwareMs = 7000;
constexpr int kLoaderLineRate = 19200;

std::string Byte(uint8_t value) {
  return std::string(1, static_cast<char>(value));
}

std::string Address24(uint32_t address) {
  return Byte(address & 0xFF) + Byte((address >> 8) & 0xFF) + Byte((address >> 16) & 0xFF);
}

uint8_t At(const std::string& bytes, size_t index) {
  return index < bytes.size() ? static_cast<uint8_t>(bytes[index]) : 0;
}

std::string PayloadOf(const VYXPacket& packet) {
  uint8_t code = 0;
  std::string payload;
  SplitPacket(packet, code, payload);
  return payload;
}

}  // namespace

bool SlotFirmwareInvalid(const TLoaderInfo& info, size_t slot) {
  const uint8_t* entry = info.slots[slot];
  return entry[0] == 0xFF || (entry[3] == 0xFF && entry[4] == 0xFF);
}

// ---- TPicCmdInterfaceBase ----------------------------------------------------------------------

IDevicePort& TPicCmdInterfaceBase::Port() {
  if (!link_.Port)
    throw EICDException(texts::kNoCommunication);
  return *link_.Port;
}

void TPicCmdInterfaceBase::Log(const std::string& text) {
  TDebugLog::Instance().LogLine(text);
}

void TPicCmdInterfaceBase::RawSend(uint8_t code, const std::string& payload) {
  VYXPacket packet;
  MakePacket(packet, code, payload);
  const std::string frame = Byte(kFrameStart) + packet.data + Byte(packet.checksum);
  IDevicePort& port = Port();
  ClearReceivedBytes();
  port.PurgeInput();
  port.PurgeOutput();
  TDebugLog::Instance().LogFromPC(frame);
  port.WriteString(frame);
}

void TPicCmdInterfaceBase::SendAck() {
  TDebugLog::Instance().LogFromPC(Byte(kAck));
  Port().WriteByte(kAck);
}

void TPicCmdInterfaceBase::ExpectHandshake(uint8_t expected) {
  IDevicePort& port = Port();
  const int64_t start = MonotonicMs();
  std::string received;
  do {
    received = ReadBytes(port, 1, kHandshakeReadMs);
  } while (received.empty() && MonotonicMs() - start < kHandshakeTotalMs);
  if (!received.empty())
    TDebugLog::Instance().LogFromICD(received);
  if (received.empty() || At(received, 0) != expected) {
    port.SetDisturbed(true);
    throw Exception(
        texts::kUnexpectedResponse +
        (received.empty() ? std::string(texts::kNoByte) : UpperHex(At(received, 0), 2)) +
        texts::kResponseMismatch + UpperHex(expected, 2));
  }
}

std::string TPicCmdInterfaceBase::ForwardResult(uint8_t sub, const std::string& args,
                                                int timeoutMs) {
  RawSend(kForward, Byte(sub) + args);
  ExpectHandshake(kAck);
  VYXPacket result;
  ExpectResponse(Port(), kResultCode, timeoutMs, result);
  return PayloadOf(result);
}

void TPicCmdInterfaceBase::ParseInfo(std::string bytes) {
  IDevicePort& port = Port();
  if (bytes.empty()) {
    bytes = ReadBytes(port, 2, kInfoReadMs);
    if (bytes.size() == 2 && At(bytes, 0) == kFrameStart) {
      bytes = ReadBytes(port, At(bytes, 1), kInfoReadMs);
      // The checksum is taken off the line too, so that the next exchange does not take it for
      // the unit's answer.
      ReadBytes(port, 1, kInfoReadMs);
    }
  }
  if (bytes.size() < 4)
    bytes += ReadBytes(port, static_cast<uint32_t>(4 - bytes.size()), kInfoReadMs);
  if (bytes.size() < 4)
    return;
  TLoaderInfo info = info_;
  const uint8_t code = At(bytes, 0);
  if (code == kGreetingCode) {
    info.slotCount = 0;
  } else if (code == kStatusCode) {
    const uint8_t count = At(bytes, 4);
    const size_t needed = 5 + 5 * size_t{count};
    if (bytes.size() < needed)
      bytes += ReadBytes(port, static_cast<uint32_t>(needed - bytes.size()), kInfoReadMs);
    if (bytes.size() < needed)
      return;
    info.slotCount = count;
    for (size_t slot = 0; slot < count; ++slot)
      for (size_t k = 0; k < kLoaderSlotEntryBytes; ++k)
        info.slots[slot][k] = At(bytes, 5 + slot * kLoaderSlotEntryBytes + k);
  }
  for (size_t k = 0; k < 3; ++k)
    info.greeting[k] = At(bytes, 1 + k);
  info.valid = 1;
  info_ = info;
}

TLoaderInfo TPicCmdInterfaceBase::QueryInfo() {
  RawSend(kStatusRequest, "");
  ExpectHandshake(kAck);
  ParseInfo("");
  SendAck();
  return info_;
}

void TPicCmdInterfaceBase::ResetLoader() {
  IDevicePort& port = Port();
  port.SetBaudRate(kLoaderLineRate);
  port.PurgeOutput();
  port.PurgeInput();
  WaitMs(100);
  port.SetDTR(false);
  WaitMs(100);
  ClearReceivedBytes();
  port.SetDTR(true);
  selected_ = kNoSlot;  // the reset slaves have forgotten their selection
  ParseInfo("");
}

void TPicCmdInterfaceBase::StartLoaderFirmware() {
  IDevicePort& port = Port();
  WaitMs(100);
  port.PurgeOutput();
  port.PurgeInput();
  VYXPacket request;
  MakePacket(request, kStartFirmwareCode, "");
  VYXPacket reply;
  try {
    Exchange(port, request, kStatusCode, kStartFirmwareMs, reply);
  } catch (EICDException& error) {
    error.AddPrefix(texts::kCannotStartFirmware);
    throw;
  }
  ParseInfo(Byte(kStatusCode) + PayloadOf(reply));
  for (size_t slot = 0; slot < info_.slotCount; ++slot)
    if (SlotFirmwareInvalid(info_, slot))
      throw ESlaveFirmFirmwareNeedsReloading(texts::kInvalidSlaveFirmware);
  if (compatibility_)
    EnableCompatibility(0);
}

void TPicCmdInterfaceBase::SelectSlot(uint8_t mode, uint8_t value) {
  const uint8_t argument = mode == 2 ? static_cast<uint8_t>(value - 1) : mode == 0 ? value : 0;
  RawSend(kForward, Byte(kSubSelect) + Byte(mode) + Byte(argument));
  ExpectHandshake(kBareAck);
  selected_ = mode == 2 ? value : kNoSlot;
}

void TPicCmdInterfaceBase::SubCmd20(uint8_t mask) {
  RawSend(kForward, Byte(kSubHold) + Byte(mask));
  ExpectHandshake(kBareAck);
}

void TPicCmdInterfaceBase::SubCmd30(uint8_t value) {
  RawSend(kForward, Byte(kSub30) + Byte(value));
  ExpectHandshake(kAck);
  SleepMs(10);
  VYXPacket result;
  ExpectResponse(Port(), kResultCode, 6000, result);
}

void TPicCmdInterfaceBase::SubCmd40(uint8_t value) {
  RawSend(kForward, Byte(kSub40) + Byte(value));
  ExpectHandshake(kAck);
  SendAck();  // the go-ahead
  VYXPacket result;
  ExpectResponse(Port(), kResultCode, 10000, result);
}

void TPicCmdInterfaceBase::SlotWrite(const memdata& block) {
  const std::string result =
      ForwardResult(kSubWrite, Address24(static_cast<uint32_t>(block.Address)) + block.Data, 5000);
  if (At(result, 0) == 0)
    throw Exception(texts::kWriteFailed);
}

bool TPicCmdInterfaceBase::SlotVerify(const memdata& block, uint8_t expectedMask) {
  const std::string result =
      ForwardResult(kSubVerify, Address24(static_cast<uint32_t>(block.Address)) + block.Data, 5000);
  return !result.empty() && At(result, 0) == expectedMask;
}

void TPicCmdInterfaceBase::SlotEraseBlocks(uint32_t address, uint8_t count) {
  ForwardResult(kSubErase, Address24(address) + Byte(count), 7300);
}

void TPicCmdInterfaceBase::EndSlotAccess() {
  if (selected_ == kNoSlot)
    return;
  SelectSlot(2, selected_);
  RawSend(kForward, Byte(kSubEndAccess));
  ExpectHandshake(kBareAck);
}

void TPicCmdInterfaceBase::EnableCompatibility(uint8_t value) {
  Log(texts::kLogCompatibilityOn + std::to_string(value));
  RawSend(kForward, Byte(kSubCompatibility) + Byte(value));
  ExpectHandshake(kAck);
}

void TPicCmdInterfaceBase::LoaderVppOn() {
  RawSend(kVppOnCode, Byte(0x00));
  ExpectHandshake(kBareAck);
}

void TPicCmdInterfaceBase::LoaderVppOff() {
  IDevicePort& port = Port();
  if (selected_ == kNoSlot) {
    VYXPacket request;
    MakePacket(request, kVppOffCode, "");
    SendPacket(port, request, 1000);
    VYXPacket reply;
    ExpectResponse(port, kDoneCode, 1000, reply);
    return;
  }
  SleepMs(10);
  port.PurgeInput();
  port.PurgeOutput();
  RawSend(kVppOffCode, "");
  ExpectHandshake(kAck);
  VYXPacket result;
  ExpectResponse(port, kResultCode, 2000, result);
  SendAck();
  // The loader names every slot its last download reached: only the selected one may be there.
  if (At(PayloadOf(result), 0) != static_cast<uint8_t>(1u << (selected_ - 1)))
    throw Exception(texts::kCarriedIntoMoreSlots);
}

memdata TPicCmdInterfaceBase::LoaderReadROM(uint32_t address, uint8_t count) {
  const std::string requested = Address24(address);
  VYXPacket request;
  MakePacket(request, kReadRomCode, requested + Byte(count));
  VYXPacket reply;
  try {
    Exchange(Port(), request, kReadRomReply, selected_ == kNoSlot ? 8000 : 16000, reply);
    const std::string payload = PayloadOf(reply);
    if (payload.size() != size_t{count} + 3 || payload.compare(0, 3, requested) != 0)
      throw EICDException(texts::kReturnedAddressWrong);
    return memdata{.Address = static_cast<int32_t>(address), .Data = payload.substr(3)};
  } catch (EICDException& error) {
    error.AddPrefix(texts::kReadRomFailed);
    throw;
  }
}

uint8_t TPicCmdInterfaceBase::LoaderFamily() {
  if (selected_ != kNoSlot)
    return 255;
  VYXPacket request;
  MakePacket(request, kFamilyCode, "");
  VYXPacket reply;
  try {
    Exchange(Port(), request, kFamilyReply, kBaseResponseTimeoutMs, reply);
  } catch (EICDException& error) {
    error.AddPrefix(texts::kCannotGetTargetFamily);
    throw;
  }
  return At(PayloadOf(reply), 0);
}

// ---- TLoaderBase -------------------------------------------------------------------------------

TLoaderBase::TLoaderBase(TIcdLink& link, std::unique_ptr<TPicCmdInterfaceBase> commands)
    : link_(link), commands_(std::move(commands)) {}

TLoaderInfo TLoaderBase::GetInfo() {
  if (!InfoValid())
    commands_->ResetLoader();
  return commands_->Info();
}

void TLoaderBase::SelectSlotFromRecord(uint8_t slot) {
  if (slot != 0)
    commands_->SelectSlot(2, slot);
  else
    commands_->SelectSlot(1, 0);
}

void TLoaderBase::AcceptGreeting(const std::string& bytes) {
  greeting_ = bytes;
  commands_->ParseInfo(bytes);
  commands_->SendAck();
}

void TLoaderBase::Reset(bool sendAck) {
  commands_->Log(texts::kLogResettingFerry);
  firmwareStarted_ = false;
  commands_->ResetLoader();
  if (sendAck) {
    commands_->Log(texts::kLogSendingAck);
    commands_->SendAck();
    SleepMs(200);
  }
}

void TLoaderBase::ResetLoader() {
  firmwareStarted_ = false;
  commands_->ResetLoader();
}

void TLoaderBase::StartFirmware() {
  firmwareStarted_ = false;
  commands_->StartLoaderFirmware();
  firmwareStarted_ = true;
}

bool TLoaderBase::Answers() {
  try {
    commands_->QueryInfo();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TFerry::TFerry(TIcdLink& link) : TLoaderBase(link, std::make_unique<TPicCmdInterface>(link)) {}

TGangLoader::TGangLoader(TIcdLink& link)
    : TLoaderBase(link, std::make_unique<TGangCmdInterface>(link)) {}

TLoaderBase& AttachSlotLoader(TIcdLink& link, uint8_t state) {
  if constexpr (!kUsbBuild)
    throw EICDException(texts::kUnsupportedKind);
  if (!link.SlotLoader) {
    if (state == GangLoader)
      link.SlotLoader = std::make_shared<TGangLoader>(link);
    else
      link.SlotLoader = std::make_shared<TFerry>(link);
    if (link.LoaderCompatibility) {
      link.SlotLoader->Commands().SetCompatibility(true);
      link.SlotLoader->Commands().Log(
          texts::kLogCompatibilityNeeded +
          std::filesystem::path(TApplicationInfo::Instance().ExeName()).filename().string());
    }
  }
  return *link.SlotLoader;
}

// ---- the link record's part ---------------------------------------------------------------------

void TIcdLink::DropPort() {
  SlotLoader.reset();
  Port.reset();
}

TLoaderBase* SlotLoaderInUse(const TIcdLink& link) {
  switch (link.ConnectionState) {
    case SlotLoader:
    case GangLoader:
    case FirmwareReloadNeeded:
    case BootloaderWaiting:
      return link.SlotLoader.get();
    default:
      return nullptr;
  }
}

}  // namespace tethra
