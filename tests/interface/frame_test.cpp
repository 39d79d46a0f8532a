// The frame every export runs in: the command lock, the link and kind guards, exception
// conversion and the message buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "driver/interface/guardedop.h"
#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/link/icdexceptions.h"
#include "tethra.h"

namespace tethra {
namespace {

// A port that is present but never used: the guards only ask whether the session has one.
class IdlePort : public IDevicePort {
 public:
  // Reports itself open so that the session counts as having a port. Every read yields zero or
  // nothing and every write is dropped.
  bool IsOpen() const override { return true; }
  uint32_t BytesAvailable(uint32_t) override { return 0; }
  bool DataWaiting() override { return false; }
  uint8_t ReadByte() override { return 0; }
  uint8_t PeekByte(uint32_t) override { return 0; }
  void WriteByte(uint8_t) override {}
  void WriteString(const std::string&) override {}
  void PurgeInput() override {}
  void PurgeOutput() override {}
  void SetBaudRate(uint32_t) override {}
  void SetDTR(bool) override {}
  bool WaitForData(int) override { return false; }
  void Open() override {}
  void Close() override {}
  void SetRTS(bool) override {}
  bool GetCTS() override { return false; }
  uint32_t BaudRate() const override { return 19200; }
};

// Holds 256 bytes: a length byte and up to 255 characters. The 0xAA filler shows any byte written
// past the text, and the zeroed length byte makes the buffer start as an empty text.
struct MsgBuffer {
  uint8_t bytes[256];
  MsgBuffer() {
    std::memset(bytes, 0xAA, sizeof bytes);
    bytes[0] = 0;
  }
  MsgRef Ref(int32_t capacity = 255) { return MsgRef(bytes, capacity); }
  std::string Text() const { return ReadShortText(bytes); }
};

class FrameTest : public ::testing::Test {
 protected:
  DriverSession session;
  MsgBuffer msg;
  // Installing a port and setting a connection state is enough to pass the link guard; the state
  // chosen decides what the kind predicates see.
  void Connect(uint8_t state = VendorFirmware) {
    session.Link.Port = std::make_unique<IdlePort>();
    session.Link.ConnectionState = state;
  }
};

TEST_F(FrameTest, SessionStartsWithTheDocumentedDefaults) {
  EXPECT_EQ(session.Link.IcdFirmwareText, "Unknown");
  EXPECT_EQ(session.ProcessorText, "Unknown");
  EXPECT_EQ(session.BaudRate, 115200);
  EXPECT_EQ(session.Link.ConnectionState, NoResponse);
  EXPECT_FALSE(session.CommandInProgress);
  EXPECT_FALSE(session.Link.Port);
  const SoftwareSupportInfo expected{48, 0, 0, 0, 0, 0, 0, 4};
  EXPECT_EQ(session.SoftwareSupport, expected);
}

// The inner call happens while the outer one holds the lock. It is refused with a message naming
// the holder, and it must not release the lock it never took.
TEST_F(FrameTest, BusyOperationIsRefusedNamingTheHolderAndTheHolderKeepsTheLock) {
  Connect();
  bool innerResult = true;
  const bool outer = RunGuarded(session, {.name = "DBG_HALT"}, msg.Ref(), [&] {
    // A host callback re-enters the library while the halt runs.
    MsgBuffer inner;
    innerResult = RunGuarded(session, {.name = "DBG_RUN"}, inner.Ref(), [] { return true; });
    EXPECT_EQ(inner.Text(),
              "Cannot perform command, the ICD is still executing the last command: DBG_HALT");
    EXPECT_TRUE(session.CommandInProgress);
    return true;
  });
  EXPECT_TRUE(outer);
  EXPECT_FALSE(innerResult);
  EXPECT_FALSE(session.CommandInProgress);
  // Releasing the lock clears CommandInProgress but leaves the last command's name in place.
  EXPECT_EQ(session.CurrentCommandName, "DBG_HALT");
}

TEST_F(FrameTest, LockedOperationWithoutPortFailsAndReleasesTheLock) {
  bool ran = false;
  // The assignment yields true, so ran becomes true only if the body ran. Here the missing port
  // stops the call first, yet the default lock taken before that is still released.
  EXPECT_FALSE(RunGuarded(session, {.name = "DBG_RESET"}, msg.Ref(), [&] { return ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(msg.Text(), "No communication has been established");
  EXPECT_FALSE(session.CommandInProgress);
}

TEST_F(FrameTest, KindPredicateRefusesOtherIcdKinds) {
  struct Case {
    uint8_t state;
    KindPredicate predicate;
    bool accepted;
  };
  // IsDebugCapableKind accepts exactly four states. Every refusal produces the same fixed message,
  // and each case reconnects with its own state.
  const Case cases[] = {
      {VendorFirmware, IsDebugCapableKind, true},
      {Hawk, IsDebugCapableKind, true},
      {SlotLoader, IsDebugCapableKind, true},
      {GangLoader, IsDebugCapableKind, true},
      {NoResponse, IsDebugCapableKind, false},
      {FirmwareReloadNeeded, IsDebugCapableKind, false},
      {BadResponse, IsDebugCapableKind, false},
      {BootloaderWaiting, IsDebugCapableKind, false},
      {Hawk, IsHawkKind, true},
      {SlotLoader, IsHawkKind, false},
      {SlotLoader, IsHawkOrSlotKind, true},
      {VendorFirmware, IsHawkOrSlotKind, false},
  };
  for (const Case& c : cases) {
    Connect(c.state);
    MsgBuffer out;
    const bool result =
        RunGuarded(session, {.name = "DBG_X", .kind = c.predicate}, out.Ref(), [] { return true; });
    EXPECT_EQ(result, c.accepted) << "state " << int(c.state);
    EXPECT_EQ(out.Text(), c.accepted ? "" : "Current ICD type does not support this operation");
    EXPECT_FALSE(session.CommandInProgress);
  }
}

TEST_F(FrameTest, EscapingExceptionsBecomePrefixedMessagesAndReleaseTheLock) {
  Connect();
  struct Case {
    std::function<void()> raise;
    std::string expected;
  };
  // An ICD exception and a std::exception contribute their what() text, and a thrown non-exception
  // becomes "Unknown error". Each is behind the operation's prefix.
  const Case cases[] = {
      {[] { throw EICDVYXNoRsp("No response from the ICD"); },
       "Could not run: No response from the ICD"},
      {[] { throw std::runtime_error("disk full"); }, "Could not run: disk full"},
      {[] { throw 42; }, "Could not run: Unknown error"},
  };
  for (const Case& c : cases) {
    MsgBuffer out;
    const GuardedOperation operation{.name = "DBG_GO", .prefix = "Could not run: "};
    // The explicit bool return type is needed because the body's last statement, which is never
    // reached, sets the lambda's type.
    EXPECT_FALSE(RunGuarded(session, operation, out.Ref(), [&]() -> bool {
      c.raise();
      return true;
    }));
    EXPECT_EQ(out.Text(), c.expected);
    EXPECT_FALSE(session.CommandInProgress);
  }
}

TEST_F(FrameTest, ReleaseOnlyOperationClearsALockHeldByAnother) {
  Connect();
  ASSERT_TRUE(EnterCommand(session, "DBG_GO", msg.Ref()));
  // ReleaseOnly skips the busy check and clears a lock that DBG_GO took, keeping DBG_GO as the
  // recorded name.
  EXPECT_TRUE(RunGuarded(session, {.name = "DBG_STOP", .lock = CommandLock::ReleaseOnly}, msg.Ref(),
                         [] { return true; }));
  EXPECT_FALSE(session.CommandInProgress);
  EXPECT_EQ(session.CurrentCommandName, "DBG_GO");
}

TEST_F(FrameTest, UnlockedOperationRunsWhileTheLockIsHeldAndLeavesIt) {
  Connect();
  ASSERT_TRUE(EnterCommand(session, "DBG_GO", msg.Ref()));
  // CommandLock::None neither checks the lock nor changes it, so DBG_GO's lock survives.
  EXPECT_TRUE(RunGuarded(session, {.name = "DBG_SET_BREAK1", .lock = CommandLock::None}, msg.Ref(),
                         [] { return true; }));
  EXPECT_TRUE(session.CommandInProgress);
}

TEST(MsgTest, TextIsCutTo255ThenToTheCapacityAndNeverClearedFirst) {
  struct Case {
    size_t length;
    int32_t capacity;
    size_t written;
  };
  // For example, {20, 10, 10} cuts 20 characters to the capacity of 10, and {300, 1000, 255} is
  // cut to 255 before the larger capacity matters. {5, 0, 0} writes only a zero length byte.
  const Case cases[] = {{20, 10, 10}, {300, 255, 255}, {300, 1000, 255}, {5, 255, 5}, {5, 0, 0}};
  for (const Case& c : cases) {
    MsgBuffer out;
    const std::string text(c.length, 'x');
    out.Ref(c.capacity).Write(text);
    EXPECT_EQ(out.bytes[0], c.written) << c.length << " into " << c.capacity;
    EXPECT_EQ(out.Text(), text.substr(0, c.written));
    // A text of maximum length is skipped here, because its following byte would lie past the
    // buffer.
    if (c.written < kShortTextMax) {
      EXPECT_EQ(out.bytes[c.written + 1], 0xAA) << "wrote past the text";
    }
  }
  MsgBuffer untouched;
  untouched.bytes[0] = 3;
  std::memcpy(untouched.bytes + 1, "old", 3);
  // A successful body that writes no message leaves the old text as it was: the buffer is not
  // cleared on entry.
  EXPECT_TRUE(RunConverting("", untouched.Ref(), [] { return true; }));
  EXPECT_EQ(untouched.Text(), "old");
}

TEST(MsgTest, NullBufferOrNegativeCapacityWritesNothing) {
  // A default MsgRef has no buffer, and writing through it must not crash.
  MsgRef().Write("ignored");
  MsgBuffer out;
  out.Ref(-1).Write("ignored");
  // The constructor's zero length byte survives the write with capacity -1.
  EXPECT_EQ(out.bytes[0], 0);
}

TEST(ExceptionTest, PrefixesKeepTheClassSoCallersCanStillCatchIt) {
  try {
    try {
      throw EICDVYXNoAck("Did not ack message 44");
    } catch (EICDException& error) {
      error.AddPrefix("Could not read target ROM: ");
      // A bare throw rethrows the same prefixed object with its dynamic type. "throw error" would
      // throw a copy typed EICDException, which the handler for the link-level class would miss.
      throw;
    }
  } catch (const EICDVYXLinkLevel& error) {
    EXPECT_STREQ(error.what(), "Could not read target ROM: Did not ack message 44");
    return;
  }
  FAIL() << "the link-level class was lost";
}

class ExportFrameTest : public ::testing::Test {
 protected:
  // TheSession is shared by every export for the whole process, so the lock and port are reset
  // before and after each test to keep state from leaking between tests.
  void SetUp() override {
    DriverSession& session = TheSession();
    session.CommandInProgress = false;
    session.Link.Port.reset();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(ExportFrameTest, SoftwareSupportInfoAcceptsOnly48ByteRecords) {
  TethraSoftwareSupportInfo info{};
  info.size = 48;
  info.capability1 = 7;
  // The record must give its own size as 48. A 47-byte record and a null pointer are both refused
  // without touching the stored record.
  ASSERT_TRUE(DBG_SET_SW_SUPPORT_INFO(&info));
  TethraSoftwareSupportInfo wrong = info;
  wrong.size = 47;
  wrong.capability1 = 9;
  EXPECT_FALSE(DBG_SET_SW_SUPPORT_INFO(&wrong));
  EXPECT_FALSE(DBG_SET_SW_SUPPORT_INFO(nullptr));
  // Index 8 holds capability1, which is still 7 from the accepted call. The default is restored
  // afterwards because the session outlives the test.
  EXPECT_EQ(TheSession().SoftwareSupport[8], 7) << "the previous record must stay";
  TheSession().SoftwareSupport = DefaultSoftwareSupportInfo();
}

// Returns 1 whatever it is given.
uint8_t StopAlways(const uint8_t*, const uint8_t*) {
  return 1;
}

TEST_F(ExportFrameTest, CallbacksAreStoredUnderTheLockAndRefusedWhileBusy) {
  MsgBuffer out;
  ASSERT_TRUE(DBG_SET_WARNING_CALLBACK(StopAlways, out.bytes, 255));
  EXPECT_EQ(TheSession().WarningCallback, &StopAlways);
  // The setter runs under the lock and releases it on return, so nothing is left in progress.
  EXPECT_FALSE(DBG_LOCK());

  // Taking the lock directly stands for a download still running when the host calls the setter.
  ASSERT_TRUE(EnterCommand(TheSession(), "DBG_DOWNLOAD_TO_TARGET", out.Ref()));
  EXPECT_TRUE(DBG_LOCK());
  EXPECT_FALSE(DBG_SET_WARNING_CALLBACK(nullptr, out.bytes, 255));
  EXPECT_EQ(out.Text(),
            "Cannot perform command, the ICD is still executing the last command: "
            "DBG_DOWNLOAD_TO_TARGET");
  EXPECT_EQ(TheSession().WarningCallback, &StopAlways);
  // Releasing the lock lets the next setter call pass.
  LeaveCommand(TheSession());

  ASSERT_TRUE(DBG_SET_WARNING_CALLBACK(nullptr, out.bytes, 255));
  EXPECT_EQ(TheSession().WarningCallback, nullptr);
  // A successful locked call records its own name as the current command.
  EXPECT_EQ(TheSession().CurrentCommandName, "DBG_SET_WARNING_CALLBACK");
}

}  // namespace
}  // namespace tethra
