// The debugging layer's own structures: the alias map built from a debug-information record and
// its dependencies resolved, the read planner's groups, the byte stack and queue, and the
// breakpoint list.
#include <gtest/gtest.h>

#include <vector>

#include "common/chiprecord.h"
#include "driver/targets/aliaslist.h"
#include "driver/targets/breakpointlist.h"
#include "driver/targets/bytestructures.h"
#include "driver/targets/optimizealiases.h"

namespace tethra {
namespace {

TChipRecord RecordWith(const std::vector<AliasEntry>& entries) {
  TChipRecord record;
  for (size_t i = 0; i < entries.size(); ++i)
    record.SetAlias(static_cast<int>(i + 1), entries[i]);
  return record;
}

TEST(AliasList, KindsOfTheRecordBecomeAliasesZeroAndSavedRanges) {
  const TChipRecord record = RecordWith({
      {.Address = 0x003, .Parameter = 1, .Kind = 6},  // moved: read from the next entry's address
      {.Address = 0x1EB, .Parameter = 0, .Kind = 0},
      {.Address = 0x000, .Parameter = 128, .Kind = 1},
      {.Address = 0xFFFF, .Parameter = 9, .Kind = 1},  // unused
      {.Address = 0x083, .Parameter = 2, .Kind = 2},   // mirrors 0x003-0x004
      {.Address = 0x000, .Parameter = 1, .Kind = 4},
      {.Address = 0x002, .Parameter = 1, .Kind = 5},
      {.Address = 0x082, .Parameter = 1, .Kind = 2},  // mirrors PCL, a saved-value register
  });
  TAliasList list;
  list.Build(record);
  EXPECT_TRUE(list.Dependencies.empty());
  struct Case {
    uint32_t logical;
    std::optional<uint32_t> physical;
    bool zero;
    bool saved;
  };
  const Case cases[] = {
      {0x003, 0x1EB, false, false},        {0x004, 0x004, false, false},
      {0x05F, 0x05F, false, false},        {0x083, 0x1EB, false, false},
      {0x084, 0x004, false, false},        {0x000, 0x000, true, false},
      {0x002, 0x002, false, true},         {0x082, 0x002, false, true},
      {0x090, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logical);
    EXPECT_EQ(list.PhysicalOf(c.logical), c.physical);
    EXPECT_EQ(list.IsZero(c.logical), c.zero);
    EXPECT_EQ(list.IsSaved(c.logical), c.saved);
  }
}

TEST(AliasList, MirrorOfBankZeroReadsItsPhysicalBytes) {
  TAliasList list;
  list.Build(RecordWith({{.Address = 0x020, .Parameter = 16, .Kind = 1},
                         {.Address = 0x0A0, .Parameter = 16, .Kind = 2}}));
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(list.PhysicalOf(0xA0 + i), 0x20 + i);
  EXPECT_EQ(list.PhysicalOf(0xB0), std::nullopt);
}

TEST(OptimizeAliases, NearAddressesAreReadTogetherAndPiecesStayShort) {
  struct Case {
    std::vector<uint32_t> noted;
    uint32_t maxPiece;
    std::vector<TMemoryGroup> groups;
  };
  const Case cases[] = {
      {{0x20, 0x22, 0x30}, 64, {{0x20, 3}, {0x30, 1}}},  // a gap of 13 ends the run
      {{0x20, 0x26}, 64, {{0x20, 7}}},                   // a gap of 5 is read across
      {{0x20, 0x27}, 64, {{0x20, 1}, {0x27, 1}}},        // one of 6 is not
      {{0x30, 0x10, 0x10}, 64, {{0x10, 1}, {0x30, 1}}},  // order and repeats do not matter
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, {{0, 4}, {4, 4}, {8, 2}}},
      {{}, 64, {}},
  };
  for (const Case& c : cases) {
    TOptimizeAliases planner;
    for (const uint32_t address : c.noted)
      planner.Note(address);
    EXPECT_EQ(planner.Groups(c.maxPiece), c.groups);
  }
}

TEST(OptimizeAliases, LongestReadFollowsTheIcdsBlockSize) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 64}, {64, 60}, {67, 60}, {255, 248}, {5, 1}};
  for (const auto& [blockSize, longest] : cases)
    EXPECT_EQ(LongestRamRead(blockSize), longest) << blockSize;
}

TEST(ByteStructures, StackIsLastInFirstOutAndQueueGivesNewestFirst) {
  TByteStack stack;
  TByteQueue queue;
  for (const uint8_t byte : {1, 2, 3}) {
    stack.Push(byte);
    queue.Push(byte);
  }
  EXPECT_EQ(stack.Copy(), std::string({1, 2, 3}));
  EXPECT_EQ(stack.Peek(0), 3);
  EXPECT_EQ(queue.Peek(0), 3);
  EXPECT_EQ(stack.Pop(), 3);
  EXPECT_EQ(queue.Pop(), 3);
  EXPECT_EQ(queue.Pop(), 2);
  EXPECT_EQ(stack.Count(), 2u);
  EXPECT_EQ(queue.Count(), 1u);
}

TEST(ByteStructures, EmptyPopsRaiseWithTheirNames) {
  TByteStack stack;
  TByteQueue queue;
  try {
    stack.Pop();
    ADD_FAILURE();
  } catch (const EBSStructEmpty& e) {
    EXPECT_EQ(e.Message(), "The TByteStack was empty");
  }
  try {
    queue.Pop();
    ADD_FAILURE();
  } catch (const EBSStructEmpty& e) {
    EXPECT_EQ(e.Message(), "The TByteQueue was empty");
  }
}

TEST(BreakPointList, AddsOnceRemovesOnceAndTakesTheListsMode) {
  TBreakPointList list;
  list.Mode = kSoftwareBreak;
  EXPECT_TRUE(list.Add(0x10));
  EXPECT_FALSE(list.Add(0x10));
  EXPECT_TRUE(list.Add(0x20));
  ASSERT_NE(list.Find(0x20), nullptr);
  EXPECT_EQ(list.Find(0x20)->Kind, kSoftwareBreak);
  EXPECT_TRUE(list.Remove(0x10));
  EXPECT_FALSE(list.Remove(0x10));
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0].Address, 0x20u);
}

}  // namespace
}  // namespace tethra
