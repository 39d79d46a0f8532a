// The debugging layer of the PIC10/12/16 family object against a simulated unit whose target runs
// its program: the debug download (executive, debug vector, DEBUG bit), reset into the debugger,
// single steps through a call and its return, hardware and software breakpoints, data memory
// read through the alias map and written to change the program's path, the hardware stack,
// EEPROM and program memory while halted, the program's character stream and byte stack, the
// clock measurement and the refusals. The programs are gpasm sources in tests/programs, shared with
// the simulator's debugging tests.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/pc_chipr.h"
#include "common/pc_dirs.h"
#include "driver/interface/download.h"
#include "driver/interface/session.h"
#include "driver/link/comdeviceu.h"
#include "driver/link/debuglog.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"
#include "driver/targets/fpic16.h"
#include "driver/targets/getpic.h"
#include "platform/applicationinfo.h"
#include "sim/core/simunit.h"
#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using sim::TMemory;

const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";
const std::string kPrograms = TETHRA_SOURCE_DIR "/tests/programs/";

// Addresses of debugged_counter.asm.
constexpr uint32_t kLoop = 0x0001;
constexpr uint32_t kCall = 0x0002;
constexpr uint32_t kTestFlag = 0x0003;
constexpr uint32_t kOtherBranch = 0x0006;
constexpr uint32_t kSubroutine = 0x0008;
constexpr uint32_t kReturn = 0x0009;
constexpr uint16_t kCounter = 0x20;
constexpr uint16_t kFlag = 0x21;
constexpr uint16_t kSubroutineCounter = 0x23;
// The instruction at kTestFlag: movf 0x21, w.
constexpr uint32_t kTestFlagWord = 0x0821;
// Where debugged_stream.asm waits when it is done, and where it keeps the byte it was sent.
constexpr uint32_t kStreamDone = 0x0030;
constexpr uint16_t kStreamInputCopy = 0x1A0;

constexpr uint32_t kExecutive877A = 0x1F00;
constexpr uint32_t kDebugBit = 0x0800;  // DEBUG: on when 0

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The host's idle callback cannot carry state: the test that stops a run sets what it does.
std::function<void()> gIdleAction;
void IdleHook() {
  if (gIdleAction)
    gIdleAction();
}

class DebugLayerTest : public ::testing::Test {
 protected:
  // The build tree is laid out like an installation, with the database compiled from data/.
  void SetUp() override {
    InitInstallDirs(std::string(TETHRA_BIN_DIR) + "/");
    SetChipDatabase(GetChipDatabasePath());
  }

  void TearDown() override {
    TApplicationInfo::Instance().SetIdleCallback(nullptr);
    gIdleAction = nullptr;
    session.Link.Port.reset();
    TGetPic& getPic = TGetPic::Instance();
    getPic.Release();
    getPic.BreakMode = kHardwareBreak;
    getPic.SetStreamHandler(nullptr);
  }

  void Start(const std::string& chip) {
    unit = std::make_unique<sim::TSimUnit>(
        sim::TUnitOptions{.model = "Rook40", .chipName = chip, .chipDatabase = kDatabase});
    auto port = std::make_unique<TicdDevicePort>();
    port->SetPortName(unit->Url());
    port->Open();
    ASSERT_TRUE(port->IsOpen());
    session.Link.Port = std::move(port);
    session.Link.IcdBootloaderSeen = false;
    session.Link.HawkBootloaderSeen = false;
    ResetICD(session.Link);
    session.Link.ConnectionState = ConnectionStateForGreeting(WaitForGreeting(session.Link));
    ASSERT_EQ(session.Link.ConnectionState, VendorFirmware);
  }

  // Assembles a program of tests/programs into the temporary folder.
  std::string Assemble(const std::string& name) {
    const std::string source = dir.File(name + ".asm");
    test::WriteTextFile(source, ReadFile(kPrograms + name + ".asm"));
    EXPECT_TRUE(test::RunIn(dir.Path(), {"gpasm", "-q", name + ".asm", "-o", name + ".hex"}));
    return dir.File(name + ".hex");
  }

  // Downloads the file with the debug flag given; the flag as the download left it.
  uint8_t Download(const std::string& hex, uint8_t debug) {
    uint8_t msg[256] = {};
    const bool done = DownloadToTarget(session, "DBG_DOWNLOAD_TO_TARGET", hex, &debug, nullptr,
                                       MsgRef(msg, 255), true);
    EXPECT_TRUE(done) << std::string(reinterpret_cast<const char*>(msg + 1), msg[0]);
    return debug;
  }

  TFPIC16& Target() {
    auto* target = dynamic_cast<TFPIC16*>(TGetPic::Instance().CurrentTarget());
    EXPECT_NE(target, nullptr);
    return *target;
  }

  // The counter program downloaded for debugging, reset into the debugger.
  TFPIC16& HaltedCounter() {
    Start("PIC16F877A");
    EXPECT_EQ(Download(Assemble("debugged_counter"), 1), 1);
    TFPIC16& target = Target();
    target.ResetAndHalt();
    return target;
  }

  uint8_t Ram(TFPIC16& target, uint16_t address) {
    std::string bytes;
    target.ReadDataMemory(address, 1, bytes);
    return static_cast<uint8_t>(bytes.at(0));
  }

  // Runs with the program's stream on; the stop address.
  uint32_t RunToStop(TFPIC16& target) {
    uint32_t stop = 0;
    EXPECT_TRUE(target.Run(stop, true));
    return stop;
  }

  DriverSession& session = TheSession();
  std::unique_ptr<sim::TSimUnit> unit;
  test::TTempDir dir;
};

TEST_F(DebugLayerTest, DebugDownloadPlacesExecutiveVectorAndDebugBitAndResetHalts) {
  TFPIC16& target = HaltedCounter();
  const TChipRecord& info = target.DebugInfo;
  ASSERT_TRUE(target.HasDebuggingLayer());
  ASSERT_EQ(info.ExecutiveAddress(), kExecutive877A);
  const std::vector<uint32_t> placed =
      unit->ReadCells(TMemory::kProgram, kExecutive877A, info.ExecutiveLength());
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto code = info.ExecutiveCode(2 * info.ExecutiveLength());
    EXPECT_EQ(placed[i], uint32_t(code[2 * i] | code[2 * i + 1] << 8)) << "word " << i;
  }
  EXPECT_EQ(unit->ReadCells(TMemory::kDebugVector, 0, 1).at(0), 0x2800u | (kExecutive877A & 0xFFF));
  EXPECT_EQ(unit->ReadCells(TMemory::kConfig, 0, 1).at(0) & kDebugBit, 0u);
  EXPECT_EQ(target.ImageName, texts::kDebuggerImageName);
  EXPECT_EQ(target.LastStop, 1u);
  // The program itself went in too.
  EXPECT_EQ(unit->ReadCells(TMemory::kProgram, kTestFlag, 1).at(0), kTestFlagWord);
}

TEST_F(DebugLayerTest, ProgramDownloadedWithoutTheExecutiveRunsAndNeverHalts) {
  Start("PIC16F877A");
  EXPECT_EQ(Download(Assemble("debugged_counter"), 0), 0);
  // Without the debug flag the DEBUG bit is forced off and no executive is written.
  EXPECT_NE(unit->ReadCells(TMemory::kConfig, 0, 1).at(0) & kDebugBit, 0u);
  EXPECT_THROW(Target().ResetAndHalt(), EICDDebuggerException);
}

TEST_F(DebugLayerTest, StepsGoThroughTheCallAndItsReturn) {
  TFPIC16& target = HaltedCounter();
  const uint32_t expected[] = {kLoop, kCall, kSubroutine, kReturn, kTestFlag};
  for (const uint32_t pc : expected) {
    EXPECT_EQ(target.FetchLastStop(), pc);
    EXPECT_EQ(target.LastStop, pc);
  }
  EXPECT_EQ(Ram(target, kCounter), 1);
  EXPECT_EQ(Ram(target, kSubroutineCounter), 1);
}

TEST_F(DebugLayerTest, HardwareBreakpointStopsAtItsAddressEveryPass) {
  TFPIC16& target = HaltedCounter();
  EXPECT_EQ(target.BreakpointCapacity(), 1);
  ASSERT_TRUE(target.SetBreakpoint(kSubroutine, 1, 0));
  EXPECT_FALSE(target.SetBreakpoint(kSubroutine, 1, 0)) << "already in the list";
  for (uint8_t pass = 1; pass <= 3; ++pass) {
    EXPECT_EQ(RunToStop(target), kSubroutine);
    EXPECT_EQ(target.LastStop, kSubroutine);
    EXPECT_FALSE(target.Running);
    EXPECT_EQ(Ram(target, kCounter), pass);
    EXPECT_EQ(Ram(target, kSubroutineCounter), pass - 1);
  }
  // Halted inside the subroutine: the return address is on top of the hardware stack.
  std::string stack;
  target.ReadStack(0, 2, stack);
  EXPECT_EQ(stack, std::string({char(kTestFlag), 0}));
  EXPECT_TRUE(target.ClearBreakpoint(kSubroutine, 1));
  EXPECT_FALSE(target.ClearBreakpoint(kSubroutine, 1));
}

TEST_F(DebugLayerTest, StopFromTheIdleHookHaltsAndRamWriteTakesTheOtherBranch) {
  TFPIC16& target = HaltedCounter();
  ASSERT_TRUE(target.SetBreakpoint(kOtherBranch, 1, 0));
  // While 0x21 holds 0 the other branch is never taken: only the host's stop ends the run.
  int idleCalls = 0;
  gIdleAction = [&] {
    if (++idleCalls == 20)
      target.StopWaiting();
  };
  TApplicationInfo::Instance().SetIdleCallback(IdleHook);
  uint32_t stop = 0xFFFF;
  EXPECT_FALSE(target.Run(stop, true));
  EXPECT_NE(stop, kOtherBranch);
  EXPECT_LE(stop, kReturn);
  EXPECT_EQ(target.LastStop, stop);
  gIdleAction = nullptr;
  EXPECT_GT(Ram(target, kCounter), 0);

  target.WriteDataMemory(memdata{.Address = kFlag, .Data = std::string(1, '\1')});
  EXPECT_EQ(Ram(target, kFlag), 1);
  EXPECT_EQ(RunToStop(target), kOtherBranch);
}

TEST_F(DebugLayerTest, SoftwareBreakpointIsPlantedHitSteppedOffAndLifted) {
  TFPIC16& target = HaltedCounter();
  const test::TScopedEnv logFolder("TETHRA_LOG_DIR", dir.Path());
  TDebugLog& log = TDebugLog::Instance();
  log.StartLog();
  target.SetBreakMode(kSoftwareBreak);
  EXPECT_EQ(target.BreakpointCapacity(), -1);
  ASSERT_TRUE(target.SetBreakpoint(kTestFlag, 0, 0));
  EXPECT_EQ(unit->ReadCells(TMemory::kProgram, kTestFlag, 1).at(0), 0x0061u);
  for (uint8_t pass = 1; pass <= 2; ++pass) {
    EXPECT_EQ(RunToStop(target), kTestFlag);
    EXPECT_TRUE(target.StoppedOnSoftBreak);
    EXPECT_EQ(Ram(target, kCounter), pass);
  }
  // A step from the planted break executes the instruction it replaced and plants it again.
  EXPECT_EQ(target.FetchLastStop(), kTestFlag + 1);
  EXPECT_EQ(unit->ReadCells(TMemory::kProgram, kTestFlag, 1).at(0), 0x0061u);
  ASSERT_TRUE(target.ClearBreakpoint(kTestFlag, 0));
  EXPECT_EQ(unit->ReadCells(TMemory::kProgram, kTestFlag, 1).at(0), kTestFlagWord);
  const std::string path = log.FilePath();
  log.FinishLog();
  const std::string text = ReadFile(path);
  const std::string at = std::to_string(kTestFlag);
  EXPECT_NE(text.find(texts::kAddedBreakpointAt + at + " on 1 attempt"), std::string::npos);
  EXPECT_NE(text.find(texts::kRemovedBreakpointAt + at + " on 1 attempt"), std::string::npos);
}

TEST_F(DebugLayerTest, SwitchingToHardwareModeRestoresEveryPlantedInstruction) {
  TFPIC16& target = HaltedCounter();
  // The library's break mode reaches the current target.
  EXPECT_TRUE(TGetPic::Instance().SetBreakMode(kSoftwareBreak));
  EXPECT_EQ(target.BreakMode, kSoftwareBreak);
  const uint32_t addresses[] = {kTestFlag, kSubroutine};
  std::vector<uint32_t> before;
  for (const uint32_t address : addresses) {
    before.push_back(unit->ReadCells(TMemory::kProgram, address, 1).at(0));
    ASSERT_TRUE(target.SetBreakpoint(address, 0, 0));
    EXPECT_EQ(unit->ReadCells(TMemory::kProgram, address, 1).at(0), 0x0061u);
  }
  EXPECT_TRUE(TGetPic::Instance().SetBreakMode(kHardwareBreak));
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(unit->ReadCells(TMemory::kProgram, addresses[i], 1).at(0), before[i]);
  EXPECT_EQ(target.Breakpoints.Count(), 2u);
  // The first breakpoint is the hardware one now.
  EXPECT_EQ(RunToStop(target), kTestFlag);
}

TEST_F(DebugLayerTest, BreakModeChosenBeforeDetectionIsTakenWithoutTouchingTheTarget) {
  EXPECT_FALSE(TGetPic::Instance().SetBreakMode(kSoftwareBreak)) << "no target yet";
  TFPIC16& target = HaltedCounter();
  EXPECT_EQ(target.BreakMode, kSoftwareBreak);
  EXPECT_EQ(target.Breakpoints.Mode, kSoftwareBreak);
  ASSERT_TRUE(target.SetBreakpoint(kSubroutine, 0, 0));
  EXPECT_EQ(unit->ReadCells(TMemory::kProgram, kSubroutine, 1).at(0), 0x0061u);
  EXPECT_EQ(RunToStop(target), kSubroutine);
}

TEST_F(DebugLayerTest, EepromAndProgramMemoryChangeWhileHalted) {
  TFPIC16& target = HaltedCounter();
  const std::string bytes = "debugging eeprom bytes";  // more than one 16-byte piece
  target.WriteEepromWhileDebugging(memdata{.Address = 0x10, .Data = bytes});
  memdata read;
  target.ReadEepromWhileDebugging(0x10, static_cast<uint32_t>(bytes.size()), read);
  EXPECT_EQ(read.Data, bytes);
  // Program memory: the counter's loop now counts by nothing (incf 0x20 becomes nop).
  target.WriteProgramWhileDebugging(memdata{.Address = kLoop, .Data = std::string(2, '\0')});
  EXPECT_EQ(unit->ReadCells(TMemory::kProgram, kLoop, 1).at(0), 0u);
  ASSERT_TRUE(target.SetBreakpoint(kSubroutine, 1, 0));
  EXPECT_EQ(RunToStop(target), kSubroutine);
  EXPECT_EQ(Ram(target, kCounter), 0);
}

TEST_F(DebugLayerTest, SavedRegistersAndHaltAddressReadThroughTheAliasMap) {
  TFPIC16& target = HaltedCounter();
  ASSERT_TRUE(target.SetBreakpoint(kSubroutine, 1, 0));
  EXPECT_EQ(RunToStop(target), kSubroutine);
  // PCL shows the halt address, INDF reads as 0, and the bank mirrors of PCL agree.
  std::string bank0, bank1;
  target.ReadDataMemory(0x00, 0x30, bank0);
  target.ReadDataMemory(0x80, 0x10, bank1);
  EXPECT_EQ(static_cast<uint8_t>(bank0[0x02]), kSubroutine);
  EXPECT_EQ(static_cast<uint8_t>(bank1[0x02]), kSubroutine);
  EXPECT_EQ(bank0[0x00], 0);
  EXPECT_EQ(static_cast<uint8_t>(bank0[kCounter]), 1);
  memdata status;
  target.ReadDebugStatus(status);
  EXPECT_EQ(status.Data.size(), 1u);
}

TEST_F(DebugLayerTest, ProgramTalksThroughTheStreamAndTheByteStack) {
  // The library's output handler is handed to the target that detection makes.
  std::string printed;
  TGetPic::Instance().SetStreamHandler(
      [&](uint8_t byte) { printed.push_back(static_cast<char>(byte)); });
  Start("PIC16F877A");
  ASSERT_EQ(Download(Assemble("debugged_stream"), 1), 1);
  TFPIC16& target = Target();
  target.ResetAndHalt();
  target.SendTargetInput('x');
  ASSERT_TRUE(target.SetBreakpoint(kStreamDone, 1, 0));
  EXPECT_EQ(RunToStop(target), kStreamDone);
  EXPECT_EQ(printed, "Hi");
  int32_t count = 0;
  std::string stack;
  target.ReadByteStack(count, stack);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(stack, "B");
  EXPECT_EQ(Ram(target, kStreamInputCopy), 'x');
}

TEST_F(DebugLayerTest, ClockIsMeasuredAgainstTheUnitsOwnClock) {
  TFPIC16& target = HaltedCounter();
  // The simulated 16F877A runs on a 20 MHz crystal.
  EXPECT_NEAR(target.MeasureClock(), 20.0, 0.5);
}

TEST_F(DebugLayerTest, ChipWithoutDebugRecordIsProgrammedForRunningOnly) {
  Start("PIC16F84A");
  const std::string source =
      "        processor 16f84a\n"
      "        __config 0x3FF2\n"
      "        org 0\n"
      "loop    incf 0x0C, f\n"
      "        goto loop\n"
      "        end\n";
  test::WriteTextFile(dir.File("plain.asm"), source);
  ASSERT_TRUE(test::RunIn(dir.Path(), {"gpasm", "-q", "plain.asm", "-o", "plain.hex"}));
  EXPECT_EQ(Download(dir.File("plain.hex"), 1), 0) << "the flag tells the host: not for debugging";
  TFPIC16& target = Target();
  EXPECT_FALSE(target.HasDebuggingLayer());
  try {
    target.DownloadDebugExecutive(nullptr, false, 0, 0, 0, 0, false);
    ADD_FAILURE() << "an executive was downloaded";
  } catch (const EICDException& failure) {
    EXPECT_EQ(failure.Message(), texts::kNoDebugSupport);
  }
  EXPECT_THROW(target.ResetAndHalt(), EICDDebuggerException);
  uint16_t word = 0;
  double frequency = 0;
  EXPECT_THROW(target.CalibrateOscillator(word, frequency), EICDException);
}

}  // namespace
}  // namespace tethra
