// The vendor command set against simulated units over a real socket: what each command puts on
// the wire, how its reply is checked, the prefix its failures carry, and the unit's side of the
// Hawk, firmware-reload and debugger commands. Built against the serial core and the USB core.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/link/D2XXUnit.h"
#include "driver/link/buildkind.h"
#include "driver/link/comdeviceu.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"
#include "sim/core/simunit.h"
#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using sim::TDirection;
using sim::TSimUnit;
using sim::TTranscriptEntry;
using sim::TUnitKind;
using sim::TUnitMode;
using sim::TUnitOptions;
using test::TScopedEnv;

// Builds binary strings from byte values. Embedded zeros and bytes above 0x7F are kept, which a
// string literal would end or make awkward.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values)
    bytes += static_cast<char>(value);
  return bytes;
}

// A single 0xFF reply, which the unit's side treats as a refusal. Every test that scripts it
// expects the kRefused text.
const std::string kBad = Bytes({0xFF});
const char kRefused[] = "Unit in wrong mode or command not supported";

// Payloads of the frames the unit received intact.
std::vector<std::string> HostPayloads(const TSimUnit& unit) {
  std::vector<std::string> payloads;
  for (const TTranscriptEntry& entry : unit.Transcript()) {
    if (entry.direction == TDirection::kToUnit && entry.kind == TTranscriptEntry::kFrame)
      payloads.push_back(entry.bytes.substr(3, entry.bytes.size() - 4));
  }
  return payloads;
}

std::string LastPayload(const TSimUnit& unit) {
  const std::vector<std::string> payloads = HostPayloads(unit);
  return payloads.empty() ? "<none>" : payloads.back();
}

// The message of the EICDException that call raises; "<none>" when it returns.
std::string Failure(const std::function<void()>& call) {
  // Only EICDException is caught; any other exception escapes and fails the test on its own.
  try {
    call();
  } catch (const EICDException& error) {
    return error.Message();
  }
  return "<none>";
}

class CommandTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The port is destroyed first, while the D2XX library it was opened through is still loaded.
    link.Port.reset();
    if constexpr (kUsbBuild)
      UnloadD2XX();
  }

  void Start(TUnitOptions options) {
    unit = std::make_unique<TSimUnit>(options);
#if TETHRA_USB
    // The USB build points the driver at the simulated D2XX library and describes one device whose
    // serial number WR001 leads to this unit's URL. The port is then opened by that serial number.
    library =
        std::make_unique<TScopedEnv>("TETHRA_D2XX_LIBRARY", TETHRA_LIB_DIR "/libftd2xx-sim.so");
    devices =
        std::make_unique<TScopedEnv>("TETHRA_SIM_USB", "VYX Wren|WR001|0403:F9D1|" + unit->Url());
    ASSERT_TRUE(LoadD2XX());
    auto port = std::make_unique<TicdDevicePort>();
    port->OpenBySerialNumber("WR001");
#else
    auto port = std::make_unique<TicdDevicePort>();
    port->SetPortName(unit->Url());
    port->Open();
#endif
    ASSERT_TRUE(port->IsOpen());
    link.Port = std::move(port);
    // Reset and greeting must come before any command. The greeting decides ConnectionState, and a
    // unit in need of firmware only reaches FirmwareReloadNeeded through the catch below.
    ResetICD(link);
    try {
      link.ConnectionState = ConnectionStateForGreeting(WaitForGreeting(link));
    } catch (const EICDException&) {  // a unit that wants new firmware greets with a failure
      link.ConnectionState = ConnectionStateForGreetingFailure();
    }
    // Cleared so that HostPayloads and LastPayload see only the frames of the test's own commands.
    unit->ClearTranscript();
  }

  IDevicePort& Port() {
    return *link.Port;
  }

  // The next packet the unit sends of its own accord.
  VYXPacket Unasked() {
    VYXPacket packet;
    uint8_t first = 0;
    // The first byte of the packet is read but not checked. A packet missing within 2000 ms fails
    // the expectation and returns an empty packet.
    EXPECT_TRUE(PollPacket(Port(), packet, first, 2000));
    return packet;
  }

  TIcdLink link;
  std::unique_ptr<TSimUnit> unit;
  std::unique_ptr<TScopedEnv> library, devices;
};

TEST_F(CommandTest, LinkAndMaintenanceCommandsTalkToTheUnit) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  EXPECT_EQ(ReportFirmwareVersion(link), "3.21");
  EXPECT_EQ(link.FirmwareMinor, 0x21);
  EXPECT_NO_THROW(TestRS232Link(link, 1000));
  EXPECT_EQ(ReportSignalStates(link).size(), 5u);
  // Seven bytes are passed, but only the first six are sent. The first byte of the returned states
  // is checked against the unit's answer below.
  const std::string states = SetSignalStates(link, Bytes({0xFE, 0xFF, 0xFF, 0x01, 0, 0, 9}));
  EXPECT_EQ(LastPayload(*unit), Bytes({0xFE, 0xFF, 0xFF, 0x01, 0, 0})) << "six bytes at most";
  EXPECT_EQ(states.substr(0, 1), Bytes({0xFF}));
  WriteICDDataEEPROM(link, {.Address = 0x10, .Data = "ab"});
  EXPECT_EQ(LastPayload(*unit),
            "\x10"
            "ab");
  // The unit stores the written bytes from address 0x10 on, so 'b' lands at 0x11.
  EXPECT_EQ(unit->IcdEeprom()[0x11], 'b');
  const memdata read = ReadICDDataEEPROM(link, 0x10, 2);
  EXPECT_EQ(read.Address, 0x10);
  EXPECT_EQ(read.Data, "ab");
  EXPECT_EQ(GetSupportedTargetFamily(link), kIcdFamilyMembers);
  EXPECT_EQ(GetMaxPacketSize(link), 250);

  unit->ClearTranscript();
  try {
    // 14400 is not a rate the link knows, so EICDInvalidBaudRate is raised before anything goes on
    // the wire, as the empty transcript shows.
    ChangeBaudRate(link, 14400, 1000);
    ADD_FAILURE() << "14400 accepted";
  } catch (const EICDInvalidBaudRate& error) {
    EXPECT_EQ(error.Message(), "Invalid baud rate 14400");
  }
  EXPECT_TRUE(HostPayloads(*unit).empty()) << "nothing is sent for an unknown rate";
}

TEST_F(CommandTest, MaxPacketSizeOfFirmwareThatDoesNotKnowItIsZero) {
  Start({.model = "Rook"});
  // The older "Rook" answers with a packet size of 0, where the Rook40 below reports 250.
  EXPECT_EQ(GetMaxPacketSize(link), 0);
}

TEST_F(CommandTest, LinkTestReportsTheFirstFaultOfTheReply) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  std::string pattern;
  // 64 bytes of 5*i; byte 7 (35) is zeroed in the damaged copy so the echo differs from what was
  // sent.
  for (int i = 0; i < 64; ++i)
    pattern += static_cast<char>(5 * i);
  std::string damaged = pattern;
  damaged[7] = 0;
  struct Case {
    std::string reply;  // after the code byte
    std::string reason;
  };
  // The checks run in order: a reply with no status byte fails on length, status 1 reports bad
  // data, and status 0 with a damaged echo reports a mismatch.
  const std::vector<Case> cases = {
      {pattern, "The data recieved did not have the correct length"},
      {Bytes({1}) + damaged, "The ICD reported that it recieved bad data"},
      {Bytes({0}) + damaged, "The data recived did not match the data sent"},
  };
  for (const Case& c : cases) {
    unit->ScriptReplies({Bytes({0x92}) + c.reply});
    EXPECT_EQ(Failure([&] { TestRS232Link(link, 1000); }), "RS232 link failed: " + c.reason);
  }
  // A refused test carries the prefix "RS232 link test failed", not the "RS232 link failed" of the
  // data faults above.
  unit->ScriptReplies(std::vector<std::string>(6, kBad));
  EXPECT_EQ(Failure([&] { TestRS232Link(link, 1000); }),
            std::string("RS232 link test failed: ") + kRefused);
}

// Every command function, refused by the unit: its failure carries the command's own prefix.
TEST_F(CommandTest, RefusedCommandsCarryTheirPrefix) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string prefix;
    // Six refusals by default, because ARefusalIsNotRepeated shows one refused exchange takes six
    // frames. The version takes one. Start reload first accepts a reply and then takes six. Access
    // takes twelve.
    std::vector<std::string> replies = std::vector<std::string>(6, kBad);
  };
  TIcdLink& s = link;
  const memdata block{.Address = 0x40, .Data = "ab"};
  const std::vector<Case> cases = {
      {"version", [&] { ReportFirmwareVersion(s); }, "Cannot get firmware version: ", {kBad}},
      {"baud", [&] { ChangeBaudRate(s, 19200, 500); }, "Could not change baud rate: "},
      {"set signals", [&] { SetSignalStates(s, "123456"); }, "Cannot set signal states "},
      {"signals", [&] { ReportSignalStates(s); }, "Cannot report signal states: "},
      {"write ICD EEPROM", [&] { WriteICDDataEEPROM(s, block); }, ""},
      {"read ICD EEPROM", [&] { ReadICDDataEEPROM(s, 0, 1); }, ""},
      {"family", [&] { GetSupportedTargetFamily(s); }, "Cannot get the supported target family: "},
      {"start reload",
       [&] { StartFirmwareReload(s, 500); },
       "Cannot start firmware reload: ",
       {Bytes({0x91, 0x01}), kBad, kBad, kBad, kBad, kBad, kBad}},
      {"write ICD ROM", [&] { WriteICDROM(s, block); }, "Cannot write to ICD ROM: "},
      {"read ICD ROM", [&] { ReadICDROM(s, 0, 2); }, ""},
      {"erase ICD ROM", [&] { EraseICDROM(s, 0, 1); }, ""},
      {"start firmware", [&] { StartFirmware(s); }, "Cannot start firmware: "},
      {"VPP on", [&] { ProgrammingVoltageOn(s, false); }, ""},
      {"VPP off", [&] { ProgrammingVoltageOff(s); }, ""},
      {"access", [&] { SetTargetROMAccess(s, IcdAlgorithm::Pic18Fxx2xx8); },
       "Could not set target ROM access: ", std::vector<std::string>(12, kBad)},
      {"write ROM", [&] { WriteTargetROM(s, block, 500); }, "Could not write to target ROM: "},
      {"erase", [&] { EraseTarget(s, 2); }, "Could not erase the target: "},
      {"read ROM", [&] { ReadTargetROM(s, 0, 2); }, "Could not read target ROM: "},
      {"write EEPROM", [&] { WriteTargetDataEEPROM(s, block); },
       "Could not write to target data EEPROM: "},
      {"read EEPROM", [&] { ReadTargetDataEEPROM(s, 0, 2); },
       "Could not read target data EEPROM: "},
      {"hold", [&] { HoldReset(s); }, ""},
      {"release", [&] { ReleaseReset(s); }, ""},
      {"reset into debugger", [&] { ResetIntoDebugger(s, 0); }, "", {kBad}},
      {"halt", [&] { HaltTarget(s); }, ""},
      {"step", [&] { SingleStep(s); }, ""},
      {"check", [&] { CheckDebugger(s); }, ""},
      {"RAM 8", [&] { DebugReadRAM8(s, 0, 1); }, ""},
      {"write RAM", [&] { DebugWriteRAM(s, block); }, ""},
      {"debug read EEPROM", [&] { DebugReadDataEEPROM(s, 0, 1); }, ""},
      {"debug write EEPROM", [&] { DebugWriteDataEEPROM(s, block); }, ""},
      {"debug write ROM", [&] { DebugWriteROM(s, block); }, "Could not write to target ROM: "},
      {"debug read ROM", [&] { DebugReadROM(s, 0, 2); }, "Could not read target ROM: "},
      {"speed", [&] { DebugReadTargetSpeed(s); }, "Cannot determine the target speed: "},
      {"read stack", [&] { DebugReadStack(s, 0, 2); }, "Could not read target ROM: "},
      {"write stack", [&] { DebugWriteStack(s, block); }, "Could not write to target ROM: "},
      {"RAM 16", [&] { DebugReadRAM16(s, 0, 2); }, ""},
      {"toggle", [&] { ToggleClkData(s); }, "Could not toggle clkdata: "},
      {"pinout", [&] { SetHawkPinoutAndVdd(s, 1, 0x88, 0x13); }, "Could not set pinout: "},
      {"deactivate", [&] { HawkDeactivate(s, 0); }, "Could not deactivate socket: "},
      {"VPP", [&] { SetHawkVpp(s, 1); }, "Could not select VPP: "},
      {"status", [&] { HawkSetStatus(s, 1); }, "Could not set led status: "},
      {"VDD", [&] { HawkReadTargetVdd(s, 0); }, "Could read  target vdd: "},
      {"button", [&] { HawkButtonControl(s, true); }, "Could not set led status: "},
      {"configure", [&] { ConfigurePinout(s); }, "Could not configure pinout: "},
  };
  for (const Case& c : cases) {
    unit->ScriptReplies(c.replies);
    // An empty prefix means the message is the bare refusal text.
    EXPECT_EQ(Failure(c.call), c.prefix + kRefused) << c.name;
  }
  unit->ScriptReplies({});
  // The commands that expect no reply pass a refusal by.
  unit->ScriptReplies({kBad});
  // FinishFirmwareReload waits for no reply, so the scripted refusal cannot fail it. The 250 that
  // follows shows the refusal is not then read as the next command's answer.
  EXPECT_NO_THROW(FinishFirmwareReload(link));
  EXPECT_EQ(GetMaxPacketSize(link), 250);
}

TEST_F(CommandTest, RepliesForAnotherAddressAreRejected) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  const std::string wrong = "The returned address was not the one requested";
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string reply;
    std::string message;  // "<none>": accepted
  };
  TIcdLink& s = link;
  const std::vector<Case> cases = {
      {"ROM, other address", [&] { ReadTargetROM(s, 0x123456, 2); },
       Bytes({0xC4, 0x56, 0x34, 0x13, 1, 2}), "Could not read target ROM: " + wrong},
      {"ROM, short", [&] { ReadTargetROM(s, 0x123456, 2); }, Bytes({0xC4, 0x56, 0x34, 0x12, 1}),
       "Could not read target ROM: " + wrong},
      {"ROM, right", [&] { ReadTargetROM(s, 0x123456, 2); }, Bytes({0xC4, 0x56, 0x34, 0x12, 1, 2}),
       "<none>"},
      {"debug ROM", [&] { DebugReadROM(s, 0x10, 1); }, Bytes({0xC4, 0x11, 0, 0, 1}),
       "Could not read target ROM: " + wrong},
      {"stack, other count", [&] { DebugReadStack(s, 3, 2); }, Bytes({0xE6, 3, 0, 1, 9, 9}),
       "Could not read target ROM: " + wrong},
      {"stack, right", [&] { DebugReadStack(s, 3, 2); }, Bytes({0xE6, 3, 0, 2, 9, 9}), "<none>"},
      {"EEPROM", [&] { ReadTargetDataEEPROM(s, 0x21, 1); }, Bytes({0xE2, 0x22, 0, 7}),
       "Could not read target data EEPROM: " + wrong},
  };
  for (const Case& c : cases) {
    // Target reads are repeated after a reply that does not fit; this one comes every time.
    unit->ScriptReplies(std::vector<std::string>(4, c.reply));
    EXPECT_EQ(Failure(c.call), c.message) << c.name;
  }
}

// ---- a noisy line ----

// One garbled byte of a command, placed on an exact byte of the line (counted from the command's
// first byte in that direction; flips are the bits it flips).
struct GarbledByte {
  TDirection direction;
  // skip counts the bytes let through before the garbled one. flips is XORed into that byte.
  size_t skip;
  uint8_t flips;
};

struct GarbleCase {
  const char* name;
  std::vector<GarbledByte> bytes;
};

class NoisyCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    Start({.model = "Rook40", .kind = TUnitKind::kFirmware, .chipName = "PIC18F452"});
    ProgrammingVoltageOn(link, false);
    SetTargetROMAccess(link, IcdAlgorithm::Pic18Fxx2xx8);
  }

  void Garble(const GarbleCase& c) {
    // Bytes are counted from the next command on: the host's last ACK must have gone through.
    EXPECT_TRUE(
        unit->WaitUntil([](const sim::TUnitCore& core) { return !core.AwaitingHostAck(); }, 2000));
    // Each fault is scheduled on its own direction's count, so one case can damage the host's
    // request and the unit's answer.
    for (const GarbledByte& byte : c.bytes)
      unit->ScheduleFault(byte.direction, byte.skip, sim::TFaultKind::kCorrupt, byte.flips);
  }

  // Eight bytes that are no control byte of the link, different for each n.
  static std::string Block(size_t n) {
    // Block(0) is "aBCDEFGH" and Block(2) is "cBCDEFGH". A stale or repeated answer from an
    // earlier case can therefore never pass for the current one.
    return std::string("ABCDEFGH").replace(0, 1, 1, char('a' + n));
  }
};

// A write request is 04 0C 42, three address bytes, eight data bytes and the checksum; the unit
// answers 06, then 04 01 07 06. Each garbled byte used to end the download at once ("Did not ack
// message 42", or a stale answer taken for the next one); now the same block is written again to
// the same address, and the read right after it still gets its own answer.
TEST_F(NoisyCommandTest, AWriteWithAGarbledAcknowledgementOrReplyIsWrittenAgain) {
  const std::vector<GarbleCase> cases = {
      {"request start byte: the unit never sees the frame", {{TDirection::kToUnit, 0, 0x40}}},
      {"ACK turned into a NAK: written and answered twice", {{TDirection::kToHost, 0, 0x03}}},
      {"ACK turned into a start byte", {{TDirection::kToHost, 0, 0x02}}},
      {"reply start byte", {{TDirection::kToHost, 1, 0x10}}},
      {"reply checksum", {{TDirection::kToHost, 4, 0x01}}},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    // Each case writes its own eight bytes further on (case 2 at 0x110), so a write that never
    // landed cannot be hidden by an earlier case's data.
    const uint32_t address = 0x100 + 8 * uint32_t(n);
    Garble(cases[n]);
    EXPECT_EQ(Failure([&] {
                WriteTargetROM(link, {.Address = int32_t(address), .Data = Block(n)}, 1000);
              }),
              "<none>")
        << cases[n].name;
    // PeekRom reads the unit's memory directly, so this check does not depend on the link. The
    // read that follows then proves the link is back in step.
    EXPECT_EQ(unit->PeekRom(address, 8), Block(n)) << cases[n].name;
    std::string data = "<failed>";
    EXPECT_EQ(Failure([&] { data = ReadTargetROM(link, address, 8).Data; }), "<none>")
        << cases[n].name;
    EXPECT_EQ(data, Block(n)) << cases[n].name;
  }
}

// A read request is 04 05 44, three address bytes, the count and the checksum; the unit answers
// 06, then 04 0C C4, the address echo, the data and the checksum.
TEST_F(NoisyCommandTest, AReadWithAGarbledAcknowledgementReplyOrAddressIsReadAgain) {
  const std::string block = Block(0);
  // Written before any fault is scheduled, so every read case below expects this same block at
  // 0x200.
  WriteTargetROM(link, {.Address = 0x200, .Data = block}, 1000);
  const std::vector<GarbleCase> cases = {
      {"NAK of a damaged request lost",
       {{TDirection::kToUnit, 2, 0x01}, {TDirection::kToHost, 0, 0x40}}},
      {"ACK turned into a NAK: read and answered twice", {{TDirection::kToHost, 0, 0x03}}},
      {"address echo", {{TDirection::kToHost, 4, 0x01}}},
  };
  for (const GarbleCase& c : cases) {
    Garble(c);
    std::string data = "<failed>";
    EXPECT_EQ(Failure([&] { data = ReadTargetROM(link, 0x200, 8).Data; }), "<none>") << c.name;
    EXPECT_EQ(data, block) << c.name;
  }
  // An intact reply for another address (a stale one) or another command is not taken.
  unit->ScriptReplies({Bytes({0xC4, 0x08, 0x02, 0x00}) + block, Bytes({0x07})});
  EXPECT_EQ(ReadTargetROM(link, 0x200, 8).Data, block);
  WriteTargetDataEEPROM(link, {.Address = 0x12, .Data = "e"});
  // The scripted reply names address 0x13, so it is passed over and the stored 'e' at 0x12 is
  // returned.
  unit->ScriptReplies({Bytes({0xE2, 0x13, 0x00, 'f'})});
  EXPECT_EQ(ReadTargetDataEEPROM(link, 0x12, 1).Data, "e");
}

// After a disturbance (here: as if the unit had answered an earlier write twice) the stale
// acknowledgement and answer are discarded before the next request goes out: a write whose frame
// never reached the unit is never taken as confirmed by them.
TEST_F(NoisyCommandTest, AStaleConfirmationIsNeverTakenForANewWrite) {
  // The port is marked disturbed, and the unit pushes an unrequested ACK and write answer.
  // WaitForData makes sure they are already waiting in the input before the write starts.
  Port().SetDisturbed(true);
  unit->SendToHost(Bytes({0x06, 0x04, 0x01, 0x07, 0x06}));
  ASSERT_TRUE(Port().WaitForData(1000));
  // The write's own frame is garbled so the unit never sees it. Only a resend can put Block(1) at
  // 0x300, which PeekRom checks.
  Garble({"the write's start byte", {{TDirection::kToUnit, 0, 0x40}}});
  EXPECT_EQ(Failure([&] { WriteTargetROM(link, {.Address = 0x300, .Data = Block(1)}, 1000); }),
            "<none>");
  EXPECT_EQ(unit->PeekRom(0x300, 8), Block(1));
}

// What repeating cannot mend still fails with its message: a unit that refuses the command is
// asked no more than the exchange itself asks it.
TEST_F(NoisyCommandTest, ARefusalIsNotRepeated) {
  unit->ScriptReplies(std::vector<std::string>(6, kBad));
  unit->ClearTranscript();
  EXPECT_EQ(Failure([&] { ReadTargetROM(link, 0x200, 8); }),
            std::string("Could not read target ROM: ") + kRefused);
  // Six frames for one read: the refusal ends the exchange without the extra rounds a garbled
  // reply would cause.
  EXPECT_EQ(HostPayloads(*unit).size(), 6u);
}

TEST_F(CommandTest, UnknownAlgorithmCodeSendsNothing) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  // kIcdAlgorithmCount is one past the last algorithm. It is rejected before sending, which the
  // empty transcript confirms.
  EXPECT_EQ(Failure([&] { SetTargetROMAccess(link, IcdAlgorithm{kIcdAlgorithmCount}); }),
            "Internal error with programming algorithm.");
  EXPECT_TRUE(HostPayloads(*unit).empty());
}

TEST_F(CommandTest, ProgrammingCommandsReachTheTarget) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware, .chipName = "PIC18F452"});
  // With false the payload is a single 0 byte, and access mode 40 is what the next call sets for
  // PIC18 parts.
  ProgrammingVoltageOn(link, false);
  EXPECT_EQ(LastPayload(*unit), Bytes({0}));
  SetTargetROMAccess(link, IcdAlgorithm::Pic18Fxx2xx8);  // the PIC18 access mode 40
  EXPECT_EQ(unit->State().accessMode, 40);
  EraseTarget(link, 2);
  EXPECT_EQ(LastPayload(*unit), Bytes({2}));
  WriteTargetROM(link, {.Address = 0x010203, .Data = "xy"}, 1000);
  // ROM addresses go out as three little-endian bytes, so 0x010203 is sent as 03 02 01, followed
  // by the data.
  EXPECT_EQ(LastPayload(*unit), Bytes({0x03, 0x02, 0x01}) + "xy");
  WriteTargetROM(link, {.Address = 0x40, .Data = "xy"}, 1000);
  EXPECT_EQ(ReadTargetROM(link, 0x40, 2).Data, "xy");
  WriteTargetDataEEPROM(link, {.Address = 0x12, .Data = "e"});
  // EEPROM addresses take two little-endian bytes here: 0x12 is sent as 12 00, then the data byte.
  EXPECT_EQ(LastPayload(*unit), Bytes({0x12, 0}) + "e");
  const memdata eeprom = ReadTargetDataEEPROM(link, 0x12, 1);
  EXPECT_EQ(eeprom.Data, "e");
  ProgrammingVoltageOff(link);
  EXPECT_FALSE(unit->State().vppOn);
}

// ---- firmware reload ----

TEST_F(CommandTest, FirmwareWithoutBootloaderReloadsThroughItsOwnLoader) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  StartFirmwareReload(link, 1000);
  // Firmware without a bootloader reports the needs-reload mode once the reload starts.
  EXPECT_EQ(unit->State().mode, TUnitMode::kNeedsReload);
  // Two address bytes for the running firmware; an odd last byte stays behind.
  WriteICDROM(link, {.Address = 0x1840, .Data = Bytes({0x12, 0x34, 0x56})});
  EXPECT_EQ(LastPayload(*unit), Bytes({0x40, 0x18, 0x12, 0x34}));
  // 0F F0 lands at 0x1842 and 0x1843, next to the 12 34 of the first write.
  WriteICDROM(link, {.Address = 0x1842, .Data = Bytes({0x0F, 0xF0})});
  const std::vector<uint8_t> rom = unit->IcdRom();
  EXPECT_EQ(rom[0x1840], 0x12);
  EXPECT_EQ(rom[0x1843], 0xF0);
  EXPECT_EQ(Failure([&] { ReadICDROM(link, 0x1840, 2); }), kRefused)
      << "only a bootloader reads its ROM back";
  FinishFirmwareReload(link);
  // FinishFirmwareReload returns before the unit restarts, so the test waits for the firmware mode
  // before asking for the version.
  EXPECT_TRUE(unit->WaitUntil(
      [](const sim::TUnitCore& core) { return core.Context().mode == TUnitMode::kFirmware; },
      2000));
  EXPECT_EQ(ReportFirmwareVersion(link), "3.21");
}

TEST_F(CommandTest, UnitThatNeedsReloadingRunsAfterItsNewFirmware) {
  Start({.model = "Rook40", .kind = TUnitKind::kNeedsReload});
  ASSERT_EQ(link.ConnectionState, FirmwareReloadNeeded);
  StartFirmwareReload(link, 1000);  // already at 19200: no rate change first
  // One frame is sent, so StartFirmwareReload skipped the rate change a unit that is not yet at
  // 19200 would get.
  EXPECT_EQ(HostPayloads(*unit).size(), 1u);
  WriteICDROM(link, {.Address = 0x20, .Data = "ab"});
  FinishFirmwareReload(link);
  EXPECT_TRUE(unit->WaitUntil(
      [](const sim::TUnitCore& core) { return core.Kind() == TUnitKind::kFirmware; }, 2000));
  EXPECT_EQ(GetSupportedTargetFamily(link), kIcdFamilyMembers);
}

TEST_F(CommandTest, BootloaderErasesWritesAndReadsBackTheIcdRom) {
  Start({.model = "Rook40", .kind = TUnitKind::kIcdBootloader});
  ASSERT_TRUE(link.IcdBootloaderSeen);
  StartFirmwareReload(link, 1000);
  EXPECT_EQ(unit->State().mode, TUnitMode::kBootloader);
  EraseICDROM(link, 0x1840, 2);
  // The bootloader takes 0x1840 as three bytes 40 18 00, followed by the count 2.
  EXPECT_EQ(LastPayload(*unit), Bytes({0x40, 0x18, 0x00, 2}));
  // Three address bytes for a bootloader.
  WriteICDROM(link, {.Address = 0x1840, .Data = Bytes({0x12, 0x34})});
  EXPECT_EQ(LastPayload(*unit), Bytes({0x40, 0x18, 0x00, 0x12, 0x34}));
  // Flash that is not erased only loses bits.
  WriteICDROM(link, {.Address = 0x1842, .Data = Bytes({0x0F, 0xF0})});
  // Writing over unerased flash ANDs the bytes: 0x0F & 0xF3 = 0x03 and 0xF0 & 0xF0 = 0xF0, which
  // gives the 03 F0 read back below.
  WriteICDROM(link, {.Address = 0x1842, .Data = Bytes({0xF3, 0xF0})});
  const memdata back = ReadICDROM(link, 0x1840, 4);
  EXPECT_EQ(LastPayload(*unit), Bytes({0x40, 0x18, 0x00, 4}));
  EXPECT_EQ(back.Address, 0x1840);
  EXPECT_EQ(back.Data, Bytes({0x12, 0x34, 0x03, 0xF0}));
  // Byte 0x1880 was never written and still reads 0xFF.
  EXPECT_EQ(unit->IcdRom()[0x1880], 0xFF);
  // Misaligned erases and writes past the end are refused.
  EXPECT_EQ(Failure([&] { EraseICDROM(link, 0x1841, 1); }), kRefused);
  EXPECT_EQ(Failure([&] { WriteICDROM(link, {.Address = 0xFFFF, .Data = "ab"}); }),
            std::string("Cannot write to ICD ROM: ") + kRefused);
  // StartFirmware leaves the bootloader and runs the firmware, as the mode check shows.
  StartFirmware(link);
  EXPECT_EQ(unit->State().mode, TUnitMode::kFirmware);
}

// ---- the debugger ----

TEST_F(CommandTest, ResetIntoDebuggerAcceptsTheFirstThreeAddressesOnly) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware, .chipName = "PIC18F452"});
  ResetIntoDebugger(link, 0);
  EXPECT_EQ(LastPayload(*unit), Bytes({0}));
  // After reset at address 0, the debugger reports program counter 0.
  EXPECT_EQ(CheckDebugger(link), 0u);
  struct Case {
    std::string status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Bytes({0, 1, 0, 0}), "<none>"},
      {Bytes({0, 2, 0, 0}), "<none>"},
      {Bytes({0, 3, 0, 0}), "The target was not reset"},
      {Bytes({0, 0, 1, 0}), "The target was not reset"},
      {Bytes({0, 0, 0}), "The target was not reset"},
      {Bytes({1, 0, 0, 0}), "The target was not halted after reset"},
  };
  for (const Case& c : cases) {
    unit->ScriptReplies({Bytes({0xD0}) + c.status});
    EXPECT_EQ(Failure([&] { ResetIntoDebugger(link, 1); }), c.message);
  }
  // Reset kind 3 is refused by the unit itself, so only the bare refusal text appears.
  EXPECT_EQ(Failure([&] { ResetIntoDebugger(link, 3); }), kRefused) << "unknown reset";
}

TEST_F(CommandTest, TargetWithoutExecutiveDoesNotHalt) {
  // No chip is given, so no debug executive runs. The reset reports not halted, and later debug
  // reads are refused.
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  try {
    ResetIntoDebugger(link, 0);
    ADD_FAILURE() << "halted without a target";
  } catch (const EICDDebugNotHalted& error) {
    EXPECT_EQ(error.Message(), "The target was not halted after reset");
  }
  EXPECT_EQ(Failure([&] { DebugReadRAM8(link, 0, 1); }), kRefused);
}

TEST_F(CommandTest, HaltedTargetIsSteppedAndItsMemoriesReached) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware, .chipName = "PIC18F452"});
  HoldReset(link);
  EXPECT_TRUE(unit->State().targetHeldInReset);
  ReleaseReset(link);
  // HaltTarget is refused after a plain reset; only ResetIntoDebugger makes it usable.
  EXPECT_EQ(Failure([&] { HaltTarget(link); }), kRefused) << "no executive yet";
  ResetIntoDebugger(link, 0);
  // Each step advances the PIC18 program counter by 2, and HaltTarget then reports the counter it
  // stopped at, 4.
  EXPECT_EQ(SingleStep(link), 2u);
  EXPECT_EQ(SingleStep(link), 4u);
  EXPECT_EQ(HaltTarget(link), 4u);

  DebugWriteRAM(link, {.Address = 0x0F80, .Data = "abc"});
  EXPECT_EQ(LastPayload(*unit), Bytes({0x80, 0x0F}) + "abc");
  // Reading from 0x0F81 returns the last two of the three bytes written from 0x0F80, "bc". The
  // request is 81 0F and the count 2.
  const memdata ram = DebugReadRAM8(link, 0x0F81, 2);
  EXPECT_EQ(LastPayload(*unit), Bytes({0x81, 0x0F, 2}));
  EXPECT_EQ(ram.Address, 0x0F81);
  EXPECT_EQ(ram.Data, "bc");
  // 0x0FFF plus two bytes runs past the RAM, so the unit refuses the read.
  EXPECT_EQ(Failure([&] { DebugReadRAM8(link, 0x0FFF, 2); }), kRefused) << "past the end";
  EXPECT_EQ(Failure([&] { DebugReadRAM16(link, 0, 2); }), kRefused) << "8-bit registers";

  DebugWriteDataEEPROM(link, {.Address = 0x30, .Data = "ee"});
  EXPECT_EQ(DebugReadDataEEPROM(link, 0x30, 2).Data, "ee");
  DebugWriteROM(link, {.Address = 0x100, .Data = Bytes({0xE0, 0x00})});
  // Debug ROM writes replace the word outright, unlike the ANDing of the bootloader's flash
  // writes.
  DebugWriteROM(link, {.Address = 0x100, .Data = Bytes({0x12, 0xEF})});  // replaces
  EXPECT_EQ(unit->PeekRom(0x100, 2), Bytes({0x12, 0xEF}));
  const memdata rom = DebugReadROM(link, 0x100, 2);
  // The ROM read address goes out as three bytes 00 01 00, then the count 2.
  EXPECT_EQ(LastPayload(*unit), Bytes({0x00, 0x01, 0x00, 2}));
  EXPECT_EQ(rom.Data, Bytes({0x12, 0xEF}));

  // For the stack, Address is the first entry. The three bytes written here are read back
  // unchanged from entry 3.
  DebugWriteStack(link, {.Address = 3, .Data = Bytes({0x34, 0x12, 0x00})});
  const memdata stack = DebugReadStack(link, 3, 3);
  EXPECT_EQ(stack.Address, 3);
  EXPECT_EQ(stack.Data, Bytes({0x34, 0x12, 0x00}));
  // Entry 90 and six bytes lie past the stack, and the refusal carries the ROM read prefix.
  EXPECT_EQ(Failure([&] { DebugReadStack(link, 90, 6); }),
            std::string("Could not read target ROM: ") + kRefused);

  // 32 MHz x the unit's 40 MHz reference / the target's 20 MHz.
  EXPECT_EQ(DebugReadTargetSpeed(link), 64);
}

TEST_F(CommandTest, SixteenBitRegistersAreReadInWholeWords) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware, .chipName = "dsPIC30F4011"});
  ResetIntoDebugger(link, 0);
  DebugWriteRAM(link, {.Address = 0x800, .Data = "wxyz"});
  // The count 3 is sent as 4 so that whole 16-bit words are read. All four bytes "wxyz" come back
  // even though three were asked for.
  const memdata ram = DebugReadRAM16(link, 0x800, 3);
  EXPECT_EQ(LastPayload(*unit), Bytes({0x00, 0x08, 4})) << "the count is rounded up";
  EXPECT_EQ(ram.Data, "wxyz");
  // An odd address is refused for 16-bit reads, and the stack read is refused on this part.
  EXPECT_EQ(Failure([&] { DebugReadRAM16(link, 0x801, 2); }), kRefused);
  EXPECT_EQ(Failure([&] { DebugReadStack(link, 0, 2); }),
            std::string("Could not read target ROM: ") + kRefused);
  // The step here also reports a counter of 2.
  EXPECT_EQ(SingleStep(link), 2u);
}

// A PIC16F877A with in-circuit debugging whose executive a debug download has put in place:
// stand-in executive words at 0x1F00, the debug vector jumping there, the DEBUG bit on. The
// program memory holds a counting loop (0x0000: incf 0x20,f; 0x0001: goto 0).
constexpr uint32_t kExecutive = 0x1F00;
constexpr uint32_t kDebugBit = 0x0800;

sim::TChipDefinition DebuggablePic16() {
  // Starts from the built-in PIC16F877A and adds only the executive: its address, its two code
  // words and the DEBUG bit mask.
  sim::TChipDefinition chip = *sim::FindBuiltInChip("PIC16F877A");
  chip.executive = sim::TDebugExecutive{.address = kExecutive,
                                        .code = {0x00F0, 0x0E03},
                                        .debugMask = kDebugBit,
                                        .debugOff = kDebugBit};
  return chip;
}

void PlantExecutiveAndLoop(TSimUnit& unit) {
  unit.WriteCells(sim::TMemory::kProgram, 0, {0x0AA0, 0x2800});
  unit.WriteCells(sim::TMemory::kProgram, kExecutive, {0x00F0, 0x0E03});
  // 0x2800 | (0x1F00 & 0xFFF) gives 0x2F00, a goto whose low 12 bits hold the executive's address.
  unit.WriteCells(sim::TMemory::kDebugVector, 0, {0x2800 | (kExecutive & 0xFFF)});
  // 0x3FFF & ~0x0800 gives 0x37FF, the config word with the DEBUG bit cleared.
  unit.WriteCells(sim::TMemory::kConfig, 0, {0x3FFF & ~kDebugBit});
}

TEST_F(CommandTest, SpeedCountFollowsTheUnitsReferenceClock) {
  Start({.model = "Rook", .chip = DebuggablePic16()});  // revision 5: a 3.68 MHz reference
  PlantExecutiveAndLoop(*unit);
  ResetIntoDebugger(link, 0);
  EXPECT_EQ(DebugReadTargetSpeed(link), 6);
  // With the target clock stopped, the speed count drops to 0.
  unit->With([](sim::TUnitCore& core) { core.Target()->Debug().SetClockMHz(0); });
  EXPECT_EQ(DebugReadTargetSpeed(link), 0) << "a standing clock";
}

TEST_F(CommandTest, RunningTargetReportsItselfRunningUntilItStops) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware, .chip = DebuggablePic16()});
  PlantExecutiveAndLoop(*unit);
  ResetIntoDebugger(link, 0);
  ContinueTarget(link, 0x0123, false);  // a breakpoint the loop never reaches
  // The breakpoint 0x0123 goes out as 23 01 00, followed by 0 because streaming is off.
  EXPECT_EQ(LastPayload(*unit), Bytes({0x23, 0x01, 0x00, 0}));
  // The unit sends a D0 status on its own: flag 1 and address FF FF FF mean the target is running.
  // CheckDebugger then reports 0xFFFFFF.
  EXPECT_EQ(Unasked().data, Bytes({0x05, 0xD0, 1, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(CheckDebugger(link), 0xFFFFFFu);
  EXPECT_EQ(Failure([&] { DebugReadRAM8(link, 0x20, 1); }), kRefused) << "while running";
  EXPECT_EQ(Failure([&] { SingleStep(link); }), kRefused);
  EXPECT_FALSE(unit->StopTarget()) << "a program that runs stops by itself";
  // Halted where it runs.
  EXPECT_LE(HaltTarget(link), 1u);
  // At its breakpoint.
  ContinueTarget(link, 0x0001, false);
  // The running status that follows ContinueTarget is read and dropped before waiting for the
  // halt.
  Unasked();
  ASSERT_TRUE(unit->WaitUntil(
      [](const sim::TUnitCore& core) { return core.Target()->Debug().Halted(); }, 2000));
  EXPECT_EQ(CheckDebugger(link), 0x0001u);
}

TEST_F(CommandTest, StreamingProgramTalksToTheHostUntilItStops) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware, .chipName = "PIC18F452"});
  ResetIntoDebugger(link, 0);
  EXPECT_FALSE(unit->TargetWrites("x")) << "no stream yet";
  ContinueTarget(link, 0x0400, true);
  // The trailing 1 asks for the user stream; the breakpoint is 0x000400 as three bytes.
  EXPECT_EQ(LastPayload(*unit), Bytes({0x00, 0x04, 0x00, 1}));
  ASSERT_TRUE(unit->TargetWrites("H"));
  ASSERT_TRUE(unit->TargetPushes(0x42));
  ASSERT_TRUE(unit->TargetPops());
  ASSERT_TRUE(unit->TargetAsksForInput());
  struct Case {
    uint8_t first;
    std::string data;
  };
  // Every stream packet starts with 0x08. In order they carry the written "H", the pushed 0x42
  // behind 02 08, the pop as 03, and the input request as 01.
  for (const Case& c : {Case{0x08, "H"}, Case{0x08, Bytes({0x02, 0x08, 0x42})},
                        Case{0x08, Bytes({0x03})}, Case{0x08, Bytes({0x01})}}) {
    VYXPacket packet;
    uint8_t first = 0;
    ASSERT_TRUE(PollPacket(Port(), packet, first, 2000));
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(packet.data, c.data);
  }
  // The byte the host sends reaches the program's input, which the wait below checks.
  SendUserStreamByte(Port(), '7');
  EXPECT_TRUE(unit->WaitUntil(
      [](const sim::TUnitCore& core) { return core.Target()->Debug().Input() == "7"; }, 2000));
  // The program reaches its breakpoint: the executive says so at once.
  ASSERT_TRUE(unit->StopTarget());
  // The halt status has flag 0 and the breakpoint address 00 04 00, so CheckDebugger reports
  // 0x0400.
  EXPECT_EQ(Unasked().data, Bytes({0x05, 0xD0, 0, 0x00, 0x04, 0x00}));
  EXPECT_EQ(CheckDebugger(link), 0x0400u);
}

TEST_F(CommandTest, BreakTakesTheLinkBackFromAStreamingProgram) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware, .chipName = "PIC18F452"});
  ResetIntoDebugger(link, 0);
  ContinueTarget(link, 0x0400, true);
  // Stream bytes still waiting are purged first, so the D0 status is not lost among them. The
  // single byte 0x02 written raw is what takes the link back.
  Port().PurgeInput();
  Port().WriteByte(0x02);
  VYXPacket status;
  ExpectResponse(Port(), 0xD0, 2000, status);
  EXPECT_EQ(status.data, Bytes({0x05, 0xD0, 1, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(unit->TargetWrites("x")) << "the stream is closed";
  // After the stream is closed, HaltTarget reports counter 0.
  EXPECT_EQ(HaltTarget(link), 0u);
}

// ---- the Hawk ----

TEST_F(CommandTest, HawkSetsItsSocketAndReportsItsButton) {
  Start({.model = "Hawk", .chipName = "PIC16F628A"});
  ASSERT_TRUE(link.HawkBootloaderSeen);
  ToggleClkData(link);
  // Vdd is two little-endian bytes: 94 11 is 0x1194, which is 4500.
  SetHawkPinoutAndVdd(link, 3, 0x94, 0x11);  // 4500 mV
  EXPECT_EQ(LastPayload(*unit), Bytes({3, 0x94, 0x11}));
  EXPECT_EQ(HawkReadTargetVdd(link, 0), 4500);
  EXPECT_EQ(LastPayload(*unit), Bytes({0}));
  SetHawkVpp(link, 2);
  HawkSetStatus(link, 5);
  ConfigurePinout(link);
  sim::THawkState hawk = unit->Hawk();
  EXPECT_EQ(hawk.clockDataToggles, 1u);
  EXPECT_EQ(hawk.pinout, 3);
  EXPECT_EQ(hawk.vppSelection, 2);
  EXPECT_EQ(hawk.leds, 5);
  EXPECT_TRUE(hawk.pinoutConfigured);
  HawkDeactivate(link, 1);
  EXPECT_EQ(unit->Hawk().vddMillivolts, 0);
  // After deactivation the unit supplies 0 mV, and the read reports 5000.
  EXPECT_EQ(HawkReadTargetVdd(link, 0), 5000) << "the target board's own supply";
  // Pinout 40 and Vdd channel 2 are values the unit refuses.
  EXPECT_EQ(Failure([&] { SetHawkPinoutAndVdd(link, 40, 0, 0); }),
            std::string("Could not set pinout: ") + kRefused);
  EXPECT_EQ(Failure([&] { HawkReadTargetVdd(link, 2); }),
            std::string("Could read  target vdd: ") + kRefused);

  EXPECT_EQ(PollHawkButton(link), 0) << "nothing pressed";
  EXPECT_FALSE(unit->PressHawkButton()) << "reports are off";
  HawkButtonControl(link, true);
  EXPECT_EQ(LastPayload(*unit), Bytes({1}));
  ASSERT_TRUE(unit->PressHawkButton());
  // The host polls the button as it would between its own commands.
  uint8_t pressed = 0;
  // Up to 1000 polls are made for the press; PollHawkButton returns 0 until one is reported.
  for (int poll = 0; poll < 1000 && pressed == 0; ++poll)
    pressed = PollHawkButton(link);
  EXPECT_EQ(pressed, 1);
  HawkButtonControl(link, false);
  EXPECT_FALSE(unit->PressHawkButton());
}

TEST_F(CommandTest, OnlyTheHawkKnowsItsSocket) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  // The Rook40 refuses the Hawk-only commands. HawkButtonControl fails with the same prefix as
  // HawkSetStatus.
  EXPECT_EQ(Failure([&] { ToggleClkData(link); }),
            std::string("Could not toggle clkdata: ") + kRefused);
  EXPECT_EQ(Failure([&] { HawkButtonControl(link, true); }),
            std::string("Could not set led status: ") + kRefused);
}

}  // namespace
}  // namespace tethra
