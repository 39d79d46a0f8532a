// The in-circuit debugging layer between the family base and the families that can be debugged:
// downloading the debug executive with the debug vector, running the target and waiting for it
// to stop, reading and writing data memory through the chip's register-alias map, program
// breakpoints in hardware and software mode, the program's character stream and byte stack, and
// measuring the target clock. The executive's code, address, alias map and debug status register
// come from the chip's debug-information record.
#pragma once

#include <cstdint>
#include <string>

#include "driver/link/vyxll.h"
#include "driver/targets/aliaslist.h"
#include "driver/targets/bytestructures.h"
#include "driver/targets/fpic.h"
#include "driver/targets/userstream.h"

namespace tethra {

// The stop value that means the target still runs.
inline constexpr uint32_t kTargetStillRunning = 0xFFFFFF;
// The packet a running target's executive sends when it stops (and the status replies' code).
inline constexpr uint8_t kStopPacketCode = 0xD0;
// The instruction a software breakpoint plants on the 12- and 14-bit cores, low byte first.
inline constexpr char kPic16BreakOpcode[] = {0x61, 0x00};
// The instruction a software breakpoint plants on the PIC18 core.
inline constexpr char kPic18BreakOpcode[] = {char(0xE0), 0x00};
// The 16-bit core's BREAK instruction word (0xDA4000), low byte first.
inline constexpr char kDspicBreakOpcode[] = {0x00, 0x40, char(0xDA)};
// How often a software breakpoint is planted and read back before it counts as failed.
inline constexpr int kBreakpointAttempts = 10;

// The program memory the ICD rewrites together around an address: where it starts, how many
// bytes it holds, and where the address's instruction lies in it.
struct TWriteUnit {
  uint32_t Start = 0;
  uint32_t Bytes = 0;
  uint32_t Offset = 0;
};

class TDebugCapable : public TFPIC {
 public:
  explicit TDebugCapable(uint8_t resetMode = 0);

  // Set while Run waits for the target; StopWaiting clears it.
  bool Running = false;
  // The last stop value the ICD reported (24 significant bits); 1 after a reset.
  uint32_t LastStop = 1;
  TAliasList Aliases;
  TByteStack ByteStack;
  TUserStream UserStream;
  bool StoppedOnSoftBreak = false;
  uint8_t BreakMode = kHardwareBreak;

  // Debugging needs the chip's executive: a part whose record names none (the baseline parts)
  // is programmed by this family but cannot be debugged.
  bool HasDebuggingLayer() const override { return DebugInfoKnown; }
  // The hardware return stack through the executive, as the executive stores it.
  void WriteStackBlock(const memdata& block) override;
  void ReadStackBlock(int32_t address, int32_t length, memdata& block) override;
  // Copies the record and rebuilds the alias map from it.
  void SetDebugInfo(const TChipRecord& record) override;

  // ---- the debugging operations of the families ----
  // Resets the target into the executive, halted at the reset vector.
  virtual void ResetAndHalt() = 0;
  // Runs the target until it stops (true, stop value in stop) or the host called StopWaiting
  // (false; the target is halted where it was and stop holds that address). waitFirst: the
  // program's character stream is served while it runs.
  virtual bool Run(uint32_t& stop, bool waitFirst);
  // Ends the wait of Run; called by the host while Run waits.
  virtual void StopWaiting();
  // How many program breakpoints the target takes in the current mode; -1: no limit.
  virtual int32_t BreakpointCapacity() = 0;
  // Raises: only some families can measure and set their oscillator calibration.
  virtual void CalibrateOscillator(uint16_t& word, double& frequency);
  // False when the address already holds a breakpoint (or it could not be planted). number and
  // passCount matter to the PIC18 hardware breakpoints only.
  virtual bool SetBreakpoint(uint32_t address, int32_t number, int32_t passCount) = 0;
  // Whether address names an instruction of the chip's program memory, where a breakpoint can
  // stop the program. Base: the instruction-word addresses of the 12- and 14-bit cores; a family
  // that counts program memory in bytes says so itself.
  virtual bool InProgramMemory(uint32_t address) const;
  virtual bool ClearBreakpoint(uint32_t address, int32_t number) = 0;
  virtual bool SetDataBreakpoint(uint32_t address, uint8_t accessType, int32_t passCount,
                                 int32_t number, uint8_t dataValue) = 0;
  virtual bool ClearDataBreakpoint(uint32_t address, int32_t number) = 0;
  // 0 hardware, 1 software; moves the installed breakpoints over and resets the target.
  virtual void SetBreakMode(uint8_t mode);
  // The library's break mode at detection: a target without breakpoints only records it (there
  // is nothing to move, and detection must not reset the target), any other takes it as
  // SetBreakMode does.
  void TakeBreakMode(uint8_t mode);

  // ---- shared operations ----
  void DownloadDebugExecutive(const TProgress& callback, bool cancelable, int32_t verifyEnd,
                              int32_t verifyStart, int32_t writeEnd, int32_t writeStart,
                              bool verifyCancelable);
  void VerifyDebugExecutive(const TProgress& callback, bool cancelable, bool prepareReads,
                            int32_t end, int32_t start);
  // Logical data-memory addresses as the program sees them, through the alias map. Both raise
  // EICDException, before anything is sent, for addresses beyond the data memory the map names.
  void ReadDataMemory(uint32_t address, uint32_t count, std::string& bytes);
  void WriteDataMemory(const memdata& block);
  // Raises unless address .. address + count - 1 lies within the data memory the map names.
  void CheckDataRange(uint32_t address, uint32_t count) const;
  void ReadEepromWhileDebugging(uint32_t address, uint32_t count, memdata& block);
  void WriteEepromWhileDebugging(const memdata& block);
  void WriteProgramWhileDebugging(const memdata& block);
  // The chip's debug status register (2 bytes on 16-bit targets, else 1).
  void ReadDebugStatus(memdata& block);
  // Single-steps the target; the new program counter becomes LastStop and the result.
  uint32_t FetchLastStop();
  void BuildAliases();
  // Takes a packet if one is waiting and serves the program's stream records; true when a
  // packet for the caller arrived (or an input request could not be served).
  bool PollLink(VYXPacket& packet);
  // Queues a byte for the program's next input request.
  void SendTargetInput(uint8_t byte) { UserStream.Input.Push(byte); }
  // The bytes the program pushed, oldest first.
  void ReadByteStack(int32_t& count, std::string& bytes) const;
  // The target's clock in MHz, as the executive counts it against the ICD's own clock.
  double MeasureClock();
  void SetStreamHandler(TOutputHandler handler) { UserStream.OutputHandler = std::move(handler); }

 protected:
  // ---- what the families differ in ----
  // The address Run passes when no hardware breakpoint applies (the executive reads it as
  // "run free"): the executive's own address, or the PIC18's end of program memory.
  virtual uint32_t FreeRunAddress() const;
  // Data-memory registers are 16 bits wide (the 16-bit family).
  virtual bool WordRegisters() const;
  // The executive's address in the program image's file addresses, and its length in bytes.
  virtual int32_t ExecutiveFileAddress() const;
  virtual size_t ExecutiveBytes() const;
  // The block that points the chip's debug vector at the executive; empty when the family
  // has none.
  virtual memdata DebugVectorBlock() const;
  // The write unit around a program address (base: the one instruction word).
  virtual TWriteUnit WriteUnitAt(uint32_t address) const;
  // The break instruction of the family's core, low byte first.
  virtual std::string BreakOpcode() const;
  // The largest data-memory read the ICD takes.
  uint32_t LongestRead();

  // The program breakpoints of the families whose executive stops at one address (the one the
  // continue command passes) or on planted break instructions: one in hardware mode, no limit in
  // software mode, none in any other.
  int32_t SingleBreakpointCapacity() const;
  // Enters the address into the list (and plants it in software mode); false when it is outside
  // program memory, already set or could not be planted (the list is then as before).
  bool AddProgramBreakpoint(uint32_t address);
  // Lifts a planted break and takes the address off the list; false when it was not set or the
  // instruction could not be put back.
  bool RemoveProgramBreakpoint(uint32_t address);
  // Resets the target into the executive, halted at the reset vector.
  void ResetIntoExecutive();

  // Plants the break instruction at the breakpoint's address, saving what it replaces; lifting
  // puts the saved instruction back. Each rewrites the write unit and reads it back, up to
  // kBreakpointAttempts times, and logs the attempt it took on. False when it never took.
  bool PlantSoftBreak(TBreakPoint& point);
  bool LiftSoftBreak(const TBreakPoint& point);

 private:
  // Rewrites the instruction at address with bytes; saved receives what was there.
  bool RewriteInstruction(uint32_t address, const std::string& bytes, std::string& saved,
                          const char* logVerb);
  // The software breakpoint the target is halted on, if any.
  TBreakPoint* PlantedBreakAtStop();
  bool WaitForStopPacket(uint32_t& stop);
  bool PollUntilStopped(uint32_t& stop, bool waitFirst);
  bool ServeStreamRecord(const VYXPacket& packet);
  bool AnswerInputRequest();
  void NoteStop(uint32_t stop);
};

}  // namespace tethra
