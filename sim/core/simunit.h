// A simulated ICD unit served on its own loopback port: the in-process face of the simulator that
// tests and the icdsim program use. Start one with its model, greeting kind, target chip and time
// model, give its URL to the port under test, and use the bench controls and inspection calls
// from the test's thread while the server thread talks to the client.
//
//   tethra::sim::TSimUnit unit({.model = "Rook40", .chip = "PIC16F877A"});
//   OpenPort(unit.Url());                         // "rfc2217://127.0.0.1:<port>"
//   unit.PokeRom(0x0000, "\x8A\x01");             // program word 0 = 0x018A
//   unit.WaitUntil([](const TUnitCore& u) { ... }, 2000);
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/rfc2217server.h"
#include "sim/core/simchip.h"
#include "sim/core/simtarget.h"
#include "sim/core/unitcore.h"

namespace tethra::sim {

struct TUnitOptions {
  std::string model = "Rook40";        // an entry of IcdModels()
  std::optional<uint8_t> icdRevision;  // the unit's revision byte, instead of the model's
  std::optional<TUnitKind> kind;       // the greeting kind; default: the model's
  // The target on the cable: a chip definition, or a chip name looked up in the chip database
  // (chipDatabase, e.g. <build>/share/tethra/devices4.dat) and then in the built-in table;
  // neither means no target (the device ID then reads as all ones).
  std::optional<TChipDefinition> chip;
  std::string chipName;
  std::string chipDatabase;
  std::optional<uint32_t> chipRevision;  // revision bits of the device ID (see SetChipRevision)
  TTimeModel time = TTimeModel::kInstant;
  uint16_t port = 0;  // 0: a free port
  uint64_t seed = 1;  // for the random line faults
  TLineFaultRates faultsToUnit;
  TLineFaultRates faultsToHost;
  // A line rate at which the unit's receiver overruns on long frames (see TUnitCore).
  std::optional<uint32_t> overrunBaud;
  // The slots of a slot loader (model Ferry), in order; each its own target or empty.
  std::vector<TSlotOptions> loaderSlots;
  // The board's wiring and its faults (the host's RTS and CTS lines, analog inputs, port pins).
  TBoard board;
};

// A copy of the unit's state for inspection.
struct TUnitState {
  TUnitMode mode = TUnitMode::kFirmware;
  TUnitKind kind = TUnitKind::kFirmware;
  uint32_t unitBaud = 0;
  uint32_t hostBaud = 0;
  bool dtr = false;
  bool rts = false;
  bool plugged = false;
  bool clientConnected = false;
  bool vppOn = false;
  bool threeVolt = false;
  std::optional<uint8_t> accessMode;
  bool targetHeldInReset = false;
  TMclrLevel mclr = TMclrLevel::kVdd;  // the target's MCLR pin
  bool awaitingHostAck = false;
  uint64_t packetsUnacknowledged = 0;
  uint64_t corruptedToUnit = 0, droppedToUnit = 0, corruptedToHost = 0, droppedToHost = 0;
  TMcCounters microchip;  // what a unit running the Microchip firmware saw
};

class TSimUnit : private IServedDevice {
 public:
  // Starts serving at once. std::invalid_argument for an unknown model or chip name,
  // std::system_error when no port can be had.
  explicit TSimUnit(const TUnitOptions& options);
  ~TSimUnit() override;
  TSimUnit(const TSimUnit&) = delete;
  TSimUnit& operator=(const TSimUnit&) = delete;

  uint16_t Port() const { return server_.Port(); }
  std::string Url() const;

  // ---- bench controls ----
  void PowerCycle();
  void Unplug();
  void Replug();
  void SetKind(TUnitKind kind);
  void SetTimeModel(TTimeModel time);
  void AttachTarget(const TChipDefinition& chip);
  void DetachTarget();
  void SetFaultRates(TDirection direction, TLineFaultRates rates);
  // See TLineFaults::Schedule: skip counts the bytes from now on in that direction.
  void ScheduleFault(TDirection direction, size_t skip, TFaultKind kind, uint8_t flips = 0);
  void StopAnsweringAfter(std::optional<uint32_t> packets);
  // Raw bytes sent to the host now, outside the packet protocol.
  void SendToHost(std::string_view bytes);
  // Replies (code, then payload; empty: none) used instead of the unit's own for the next commands.
  void ScriptReplies(std::vector<std::string> replies);
  // The Hawk's button is pressed; false when the unit did not report it (reports off, no firmware).
  bool PressHawkButton();
  // The running target stops: at pc, or where the host asked it to stop when none is given.
  // False when it was not running, or when it runs its program (the PIC10/12/16 parts stop by
  // themselves at their breakpoints).
  bool StopTarget(std::optional<uint32_t> pc = std::nullopt);
  // The running program uses its user stream (each false when the stream is off): characters to
  // display (never the bytes 1-3, which are the stream's own messages), a byte pushed on and
  // popped off the host's byte stack, a request for one input byte.
  bool TargetWrites(std::string_view text);
  bool TargetPushes(uint8_t value);
  bool TargetPops();
  bool TargetAsksForInput();

  // ---- inspection ----
  TUnitState State() const;
  std::vector<TTranscriptEntry> Transcript() const;
  void ClearTranscript();
  std::vector<uint8_t> IcdEeprom() const;
  // The unit's own program memory, as stored.
  std::vector<uint8_t> IcdRom() const;
  THawkState Hawk() const;
  // The port directions (A, B, C) and the levels the unit drives on them, as a fixture sees them.
  std::array<uint8_t, 6> PortSetting() const;
  // A fixture puts its supply on the header's VDD pin (none: nothing there).
  void SetHeaderVdd(std::optional<double> volts);
  void WriteIcdEeprom(uint8_t address, std::string_view bytes);
  // Wears the ICD ROM byte at offset: the stuck bits read 0 from now on, also after an erase.
  void WearIcdRom(size_t offset, uint8_t stuckBits);
  bool HasTarget() const;
  // Target memories, as stored (no protection, no programming mode needed). Cells are program
  // words, configuration cells, EEPROM bytes ...; ROM bytes are in the family's wire form.
  std::vector<uint32_t> ReadCells(TMemory memory, size_t index, size_t count) const;
  void WriteCells(TMemory memory, size_t index, const std::vector<uint32_t>& values);
  // A slot loader's slot (0-based): its target's cells as stored (empty for an empty slot) and
  // its slave's firmware flash; what the host sent that the loader does not take.
  std::vector<uint32_t> ReadSlotCells(size_t slot, TMemory memory, size_t index,
                                      size_t count) const;
  std::vector<uint8_t> SlaveFlash(size_t slot) const;
  std::vector<std::string> LoaderErrors() const;
  std::string PeekRom(uint32_t address, size_t count) const;
  bool PokeRom(uint32_t address, std::string_view bytes);
  size_t CellCount(TMemory memory) const;
  // Full access under the unit's lock, for what the calls above do not cover.
  void With(const std::function<void(TUnitCore&)>& action);
  // Blocks until a client is connected (or not), or timeoutMs passes.
  bool WaitForClient(bool connected, int timeoutMs) const;
  // Blocks until condition holds (checked after every event at the unit) or timeoutMs passes.
  bool WaitUntil(const std::function<bool(const TUnitCore&)>& condition, int timeoutMs) const;

 private:
  // IServedDevice, called by the server's thread.
  bool Available() const override;
  void Connected(int64_t nowMs) override;
  void Disconnected() override;
  void Received(std::string_view data, double nowMs) override;
  void SetBaud(uint32_t baud) override;
  void SetDtr(bool on, int64_t nowMs) override;
  void SetRts(bool on) override;
  void PurgeToClient() override;
  void Tick(int64_t nowMs) override;
  std::string TakeOutput(double nowMs) override;
  std::optional<double> NextWakeMs() const override;
  uint8_t ModemState() const override;
  void SetBridgeLatency(uint8_t ms) override;

  // Runs action under the lock, then wakes waiters and the server.
  void Change(const std::function<void(TUnitCore&)>& action);
  // The same for the server's own calls: wakes only the waiters.
  void Serve(const std::function<void(TUnitCore&)>& action);
  bool UserStream(std::string message);
  const TSimTarget& TargetOrThrow() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  TUnitCore core_;
  bool clientConnected_ = false;
  TRfc2217Server server_;
};

}  // namespace tethra::sim
