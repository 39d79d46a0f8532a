// Plays a scripted unit to one command of the link (after the unit's greeting when the first
// byte's high bit is set): the greeting, a vendor-firmware command with the unit's reply, a poll
// of a running target, or a Microchip-firmware exchange. The unit's bytes
// reach the packet protocol through the library's own COM port (see scriptedline.h). Whatever the
// unit sends, the command must end in its result or an ICD or port failure; a packet the protocol
// accepts is intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "driver/link/comport.h"
#include "driver/link/icdlink.h"
#include "driver/link/mccommands.h"
#include "driver/link/mcll.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"
#include "fuzz/scriptedline.h"

namespace {

using namespace tethra;
using Command = std::function<void(TIcdLink&)>;

// An accepted packet: length byte, code and payload as long as the length says, checksum right.
void CheckIntact(const VYXPacket& packet) {
  if (packet.data.empty() || static_cast<uint8_t>(packet.data[0]) + 1u != packet.data.size() ||
      PacketChecksum(packet) != packet.checksum) {
    std::abort();
  }
}

void Receive(TIcdLink& link) {
  VYXPacket packet;
  if (ReceivePacket(*link.Port, packet, 1000))
    CheckIntact(packet);
}

void Poll(TIcdLink& link) {
  VYXPacket packet;
  uint8_t first = 0;
  if (PollPacket(*link.Port, packet, first, 1000) && first != kUserStream)
    CheckIntact(packet);
}

void Expect(TIcdLink& link) {
  VYXPacket packet;
  ResponseCodeSet codes;
  codes.set(0x90).set(0xA1);
  ExpectResponseIn(*link.Port, codes, 1000, packet);
  CheckIntact(packet);
}

const memdata kBlock{.Address = 0x120, .Data = std::string("\x01\x30\x86\x00", 4)};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      [](TIcdLink& link) { WaitForGreeting(link); },
      [](TIcdLink& link) { WaitForICDBootloader(link); },
      [](TIcdLink& link) { WaitForHawkBootloader(link); },
      Receive,
      Poll,
      Expect,
      [](TIcdLink& link) { ReportFirmwareVersion(link); },
      [](TIcdLink& link) { ChangeBaudRate(link, 57600, 1000); },
      [](TIcdLink& link) { TestRS232Link(link, 1000); },
      [](TIcdLink& link) { ReportSignalStates(link); },
      [](TIcdLink& link) { ReadICDDataEEPROM(link, 0x10, 8); },
      [](TIcdLink& link) { GetSupportedTargetFamily(link); },
      [](TIcdLink& link) { GetMaxPacketSize(link); },
      [](TIcdLink& link) { ReadICDROM(link, 0x1000, 16); },
      [](TIcdLink& link) { FinishFirmwareReload(link); },
      [](TIcdLink& link) { StartFirmware(link); },
      [](TIcdLink& link) { SetTargetROMAccess(link, IcdAlgorithm::Pic16EraseThenProgram); },
      [](TIcdLink& link) { WriteTargetROM(link, kBlock, 1000); },
      [](TIcdLink& link) { ReadTargetROM(link, 0x100, 16); },
      [](TIcdLink& link) { ReadTargetDataEEPROM(link, 0x10, 8); },
      [](TIcdLink& link) { HoldReset(link); },
      [](TIcdLink& link) { ReleaseReset(link); },
      [](TIcdLink& link) { ResetIntoDebugger(link, 1); },
      [](TIcdLink& link) { HaltTarget(link); },
      [](TIcdLink& link) { SingleStep(link); },
      [](TIcdLink& link) { DebugReadRAM8(link, 0x20, 8); },
      [](TIcdLink& link) { DebugReadRAM16(link, 0x800, 7); },
      [](TIcdLink& link) { DebugReadDataEEPROM(link, 0x10, 8); },
      [](TIcdLink& link) { DebugReadROM(link, 0x200, 16); },
      [](TIcdLink& link) { DebugReadTargetSpeed(link); },
      [](TIcdLink& link) { DebugReadStack(link, 0, 8); },
      [](TIcdLink& link) { HawkReadTargetVdd(link, 1); },
      [](TIcdLink& link) { PollHawkButton(link); },
      [](TIcdLink& link) { MCInitICD(link, 1000); },
      [](TIcdLink& link) { MCReadFirmwareVersion(link, 1000); },
      [](TIcdLink& link) { MCSync(link); },
      [](TIcdLink& link) { MCExpect(*link.Port, 0x1234, 1000); },
      [](TIcdLink& link) {
        MCStartTargetReload(link, 0x100);
        MCWriteTargetProgram(link, kBlock);
        MCFinishTargetReload(link);
      },
  };
  return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const std::vector<Command>& commands = Commands();
  // The high bit of the first byte puts the greeting before the command, as a connection does.
  const bool greetFirst = (data[0] & 0x80) != 0;
  const Command& command = commands[(data[0] & 0x7F) % commands.size()];
  fuzz::LoadScript(data + 1, size - 1);
  TIcdLink link;
  auto port = std::make_unique<TComPort>();
  port->SetPortName(fuzz::kScriptedDeviceName);
  port->Open();
  link.Port = std::move(port);
  try {
    if (greetFirst)
      WaitForGreeting(link);
    command(link);
  } catch (const tethra::Exception&) {
    // An ICD or port failure is the answer to a unit that says the wrong thing.
  }
  return 0;
}
