// Safe keeping of the file that holds the next serial number (a counter file, a list file, or the
// HEX file itself for NEXT=), so that a production line never burns a number twice and never
// loses one without a record, even when the program is killed, the power fails or a second
// program uses the same file:
//   1. the source is locked (a lock file beside it; a second program is refused);
//   2. a reservation file naming the number is written and synced, and held locked while the
//      burn runs; it is how a later start tells a burn that never finished;
//   3. the source's new content is written to a new file, synced and renamed over the old one
//      (and the folder synced), so the number cannot be handed out again;
//   4. the burn runs (the caller's part);
//   5. the reservation is removed; a failed or abandoned burn is first appended to the record file
//      "SOURCE.unfinished".
// A reservation whose program is gone (its lock is free) is moved to the record file by the next
// start and reported to the operator.
// A source reached through a symbolic link is resolved once: the file the link leads to is the
// one locked, advanced and recorded (its lock, reservation and record files lie beside it), so
// that every name of one counter shares one lock and the link stays a link.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tethra::burn {

class ESerialStore : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The points of a burn, in order; a test hook may stop the program at any of them.
enum class TBurnStep { kLocked, kReserved, kSourceAdvanced, kBurnt, kRecorded };
const char* BurnStepName(TBurnStep step);
using TStepHook = std::function<void(TBurnStep)>;

// How a burn ended, as the host saw it.
enum class TBurnResult {
  kVerified,      // downloaded and the chip matches the file
  kVerifyFailed,  // downloaded, but the chip differs from the file (the number is on the chip)
  kFailed,        // the download or the patch failed
};

// Refuses a source that cannot be kept safely: missing or unreadable, a folder or another kind
// of special file, or read-only (its next number could not be kept); raises ESerialStore with
// the reason, the file's name and the system's cause.
void CheckSourceFile(const std::string& path);

// A number taken from the source whose burn was not recorded as finished.
struct TUnfinishedBurn {
  std::string value;
  std::string hexFile;
  std::string time;
  std::string reason;
};

// The report of one unfinished burn, for the operator.
std::string UnfinishedBurnText(const TUnfinishedBurn& burn, const std::string& recordFile);

// Writes content to path through a new file, sync and rename (the folder synced after); raises
// ESerialStore and leaves path as it was on any error.
void WriteFileAtomically(const std::string& path, const std::string& content);

class TSerialStore {
 public:
  // Resolves and checks the source (CheckSourceFile), then locks it; raises ESerialStore when
  // another program holds it.
  explicit TSerialStore(const std::string& sourceFile, TStepHook hook = {});
  ~TSerialStore();
  TSerialStore(const TSerialStore&) = delete;
  TSerialStore& operator=(const TSerialStore&) = delete;

  // Reservations left by programs that stopped during a burn: appended to the record file,
  // removed, and returned for the report. One whose value is still the source's current value
  // never got past step 2 (the source was not advanced, so nothing was burnt) and is dropped.
  std::vector<TUnfinishedBurn> CollectUnfinished(const std::optional<std::string>& currentValue);
  // Steps 2 and 3: reserves value for hexFile and replaces the source's content with
  // newContent (none: the source stays as it is). Releases the source's lock.
  void Reserve(const std::string& value, const std::string& hexFile,
               const std::optional<std::string>& newContent);
  // Step 5; a result other than kVerified records the number in the record file with its
  // reason ("download failed", "verification failed"). logged, when given, runs first, while
  // the reservation still stands (a program killed before it is done leaves the reservation).
  void Finish(TBurnResult result, const std::function<void()>& logged = {});
  // Whether a number is reserved and not yet finished.
  bool Reserved() const { return reservationFd_ >= 0; }
  const TUnfinishedBurn& ReservedBurn() const { return reserved_; }
  std::string RecordFile() const { return source_ + ".unfinished"; }
  // The source's real path (links resolved).
  const std::string& Source() const { return source_; }
  // The source's whole content as it is now (read under the lock).
  std::string Content() const;

 private:
  void Step(TBurnStep step) const;
  void Record(const TUnfinishedBurn& burn) const;
  void ReleaseReservation();
  void Unlock();

  std::string source_;
  TStepHook hook_;
  int lockFd_ = -1;
  int reservationFd_ = -1;
  std::string reservationFile_;
  TUnfinishedBurn reserved_;
};

}  // namespace tethra::burn
