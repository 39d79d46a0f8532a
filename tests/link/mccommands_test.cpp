// The Microchip-firmware link against a simulated unit that runs that firmware: command texts,
// the RTS-paced replies and "$" acknowledgements, rate synchronisation and the write sequences
// with their position registers.
#include <gtest/gtest.h>

#include <memory>

#include "driver/link/comport.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/mccommands.h"
#include "driver/link/mcll.h"
#include "sim/core/simunit.h"

namespace tethra {
namespace {

using sim::TMemory;
using sim::TUnitKind;

class MicrochipLinkTest : public ::testing::Test {
 protected:
  void Connect(sim::TSimUnit& target) {
    auto port = std::make_unique<TComPort>();
    port->SetPortName(target.Url());
    port->SetBaudRate(19200);
    port->Open();
    link.Port = std::move(port);
  }
  sim::TSimUnit unit{
      {.model = "Rook", .kind = TUnitKind::kMicrochipFirmware, .chipName = "PIC16F877A"}};
  TIcdLink link;
};

// Hex digits come out upper case whatever the case of the argument, and every command text is
// framed by a leading '$' and a trailing carriage return.
TEST(MicrochipCommandText, IsDollarFourUpperCaseDigitsAndCarriageReturn) {
  EXPECT_EQ(MCCommandText(0x7005), "$7005\r");
  EXPECT_EQ(MCCommandText(0x3f0a), "$3F0A\r");
}

TEST_F(MicrochipLinkTest, InitialiseAndVersionKeepTheHandshake) {
  Connect(unit);
  // The counters checked below expect these three calls to make one rate synchronisation and two
  // commands, with no RTS handshake error and no missing '$' acknowledgement.
  MCChangeBaud(link, 19200);
  MCInitICD(link, 500);
  // Bit 7 of the low byte is not part of the minor number.
  EXPECT_EQ(MCReadFirmwareVersion(link, 500), "2.05");
  const sim::TMcCounters seen = unit.State().microchip;
  EXPECT_EQ(seen.syncs, 1u);
  EXPECT_EQ(seen.commands, 2u);
  EXPECT_EQ(seen.handshakeErrors, 0u);
  EXPECT_EQ(seen.missingAcks, 0u);
  // RTS is lowered once the reply is in.
  EXPECT_TRUE(unit.WaitUntil([](const sim::TUnitCore& core) { return !core.Rts(); }, 2000));
}

TEST_F(MicrochipLinkTest, ReplyOtherThanTheEchoIsABadCommand) {
  Connect(unit);
  // Sends and expects through the port without the link's wrappers. The simulated unit answers
  // with a different word, so MCExpect raises EICDMCBadCommand naming both words in four hex
  // digits.
  MCSend(*link.Port, 0x7F00);
  try {
    MCExpect(*link.Port, 0x7F00, 500);
    FAIL() << "no exception";
  } catch (const EICDMCBadCommand& error) {
    EXPECT_EQ(error.Message(), "The response 0285 did not match 7F00");
  }
}

TEST_F(MicrochipLinkTest, CommandWrittenWithRtsLowIsNotAnswered) {
  Connect(unit);
  // With RTS lowered before the write, the unit leaves the command unanswered and counts one
  // handshake error. MCExpect then gives up after its 200 ms timeout with EICDMCNoRsp.
  link.Port->SetRTS(false);
  link.Port->WriteString(MCCommandText(0x6300));
  try {
    MCExpect(*link.Port, 0x6300, 200);
    FAIL() << "no exception";
  } catch (const EICDMCNoRsp& error) {
    EXPECT_EQ(error.Message(), "The ICD did not respond to a MC command 6300");
  }
  EXPECT_EQ(unit.State().microchip.handshakeErrors, 1u);
}

TEST_F(MicrochipLinkTest, ProgramBlockElsewhereRestartsTheWriteThere) {
  Connect(unit);
  MCInitICD(link, 500);
  MCStartTargetReload(link, 0);
  // Program bytes pair into little-endian words: 8A 01 is 0x018A at word 0 and 34 12 is 0x1234 at
  // word 1, so the next program address becomes 2.
  MCWriteTargetProgram(link, {.Address = 0, .Data = std::string("\x8A\x01\x34\x12", 4)});
  EXPECT_EQ(MCPositions().nextProgramAddress, 2);
  // A block at 0x10 instead of the expected 2 restarts the write at 0x10. FF 3F becomes word
  // 0x3FFF, and the lone 07 leaves the position at 0x11.
  MCWriteTargetProgram(link, {.Address = 0x10, .Data = std::string("\xFF\x3F\x07", 3)});
  EXPECT_EQ(MCPositions().nextProgramAddress, 0x11);  // the odd last byte is not sent
  MCFinishTargetReload(link);
  EXPECT_EQ(unit.ReadCells(TMemory::kProgram, 0, 2), (std::vector<uint32_t>{0x018A, 0x1234}));
  EXPECT_EQ(unit.ReadCells(TMemory::kProgram, 0x10, 1), (std::vector<uint32_t>{0x3FFF}));
  EXPECT_EQ(unit.State().microchip.handshakeErrors, 0u);
}

TEST_F(MicrochipLinkTest, DataBytesAreAnsweredWith3FInTheHighByte) {
  Connect(unit);
  MCStartWriteData(link, 0);
  // Each EEPROM cell takes two bytes and keeps only the low one, so "\x12\x00\x34\x00" fills cells
  // 0 and 1 with 0x12 and 0x34.
  MCWriteTargetData(link, {.Address = 0, .Data = std::string("\x12\x00\x34\x00", 4)});
  // Address 8 is not the expected 2, so the data write restarts there. Its single cell leaves the
  // next data address at 9.
  MCWriteTargetData(link, {.Address = 8, .Data = std::string("\x56\x00", 2)});
  MCFinishWriteData(link);
  EXPECT_EQ(unit.ReadCells(TMemory::kEeprom, 0, 2), (std::vector<uint32_t>{0x12, 0x34}));
  EXPECT_EQ(unit.ReadCells(TMemory::kEeprom, 8, 1), (std::vector<uint32_t>{0x56}));
  EXPECT_EQ(MCPositions().nextDataAddress, 9);
}

TEST_F(MicrochipLinkTest, IcdMemoryWordsAreEchoedAndKept) {
  Connect(unit);
  MCStartWriteICD(link, 0x100);
  // ICD words are little-endian, one per two bytes: 01 20 becomes 0x2001 at 0x100 and 02 30
  // becomes 0x3002 at 0x101. The block at 0x200 restarts the write there, leaving the next address
  // at 0x201.
  MCWriteICD(link, {.Address = 0x100, .Data = std::string("\x01\x20\x02\x30", 4)});
  MCWriteICD(link, {.Address = 0x200, .Data = std::string("\x03\x40", 2)});
  MCFinishWriteICD(link);
  std::map<uint32_t, uint16_t> memory;
  unit.With([&](sim::TUnitCore& core) { memory = core.Microchip().IcdMemory(); });
  EXPECT_EQ(memory,
            (std::map<uint32_t, uint16_t>{{0x100, 0x2001}, {0x101, 0x3002}, {0x200, 0x4003}}));
  EXPECT_EQ(MCPositions().nextIcdAddress, 0x201);
}

TEST_F(MicrochipLinkTest, FailedSynchronisationRestoresTheRate) {
  // This unit never answers, so the synchronisation at 38400 must fail, and the port has to end up
  // back at the rate Connect set.
  sim::TSimUnit silent({.model = "Rook", .kind = TUnitKind::kSilent});
  Connect(silent);
  try {
    MCChangeBaud(link, 38400);
    FAIL() << "no exception";
  } catch (const EICDnoresponse& error) {
    EXPECT_EQ(error.Message(), "No response");
  }
  EXPECT_EQ(link.Port->BaudRate(), 19200u);
}

}  // namespace
}  // namespace tethra
