/*
 * Keeps a serial-number source consistent between programs and across crashes. The constructor
 * resolves and checks the source and takes a non-blocking exclusive lock on a ".lock" file beside
 * it; CollectUnfinished turns reservation files left by earlier burns into record-file lines;
 * Reserve writes a locked reservation file, replaces the source with its advanced content and
 * frees the source lock; Finish logs through the caller's callback, records any result short of
 * verified and removes the reservation. The hook sees each stage, and renames and removals are
 * made durable by fsyncing the folder.
 */
#include "control/serialburn/serialstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/serialburn/burnlog.h"
#include "control/serialburn/burntexts.h"

namespace tethra::burn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReservationMark = ".burning-";

// Reads errno as it is now, so callers take it before close or unlink can change it.
std::string Cause() {
  return std::strerror(errno);
}

// fsync on the folder makes a rename, creation or removal in it durable; a bare file name means
// the current folder.
void SyncFolder(const std::string& path) {
  std::string folder = fs::path(path).parent_path().string();
  if (folder.empty())
    folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw ESerialStore(texts::kSourceNotWritten + path + ": " + Cause());
  const int result = ::fsync(fd);
  ::close(fd);
  if (result != 0)
    throw ESerialStore(texts::kSourceNotWritten + path + ": " + Cause());
}

// Loops over short writes and retries an interrupted one; an error or a zero-byte write gives
// false.
bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string content;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

// Process id plus a per-process counter, e.g. "4242-0" then "4242-1", so temporary names differ
// between processes and between calls.
std::string UniqueSuffix() {
  static std::atomic<unsigned> sequence{0};
  return std::to_string(::getpid()) + "-" + std::to_string(sequence++);
}

std::string Replace(std::string text, const std::string& mark, const std::string& with) {
  const size_t at = text.find(mark);
  if (at != std::string::npos)
    text.replace(at, mark.size(), with);
  return text;
}

}  // namespace

const char* BurnStepName(TBurnStep step) {
  switch (step) {
    case TBurnStep::kLocked:
      return "locked";
    case TBurnStep::kReserved:
      return "reserved";
    case TBurnStep::kSourceAdvanced:
      return "advanced";
    case TBurnStep::kBurnt:
      return "burnt";
    case TBurnStep::kRecorded:
      return "recorded";
  }
  return "";
}

std::string UnfinishedBurnText(const TUnfinishedBurn& burn, const std::string& recordFile) {
  std::string text = texts::kUnfinishedBurn;
  text = Replace(text, "%v", burn.value);
  text = Replace(text, "%f", burn.hexFile);
  text = Replace(text, "%t", burn.time);
  return Replace(text, "%r", recordFile);
}

void WriteFileAtomically(const std::string& path, const std::string& content) {
  // Written to a fresh file beside path and renamed over it only once synced, so readers see
  // either the whole old or the whole new content.
  const std::string fresh = path + ".new-" + UniqueSuffix();
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    throw ESerialStore(texts::kSourceNotWritten + path + ": " + Cause());
  const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
  const std::string cause = Cause();
  ::close(fd);
  if (!written || ::rename(fresh.c_str(), path.c_str()) != 0) {
    // When written is true, the rename failed and its errno is current; otherwise the one saved
    // before close is used.
    const std::string why = written ? Cause() : cause;
    ::unlink(fresh.c_str());
    throw ESerialStore(texts::kSourceNotWritten + path + ": " + why);
  }
  SyncFolder(path);
}

// Each check has its own message, so a missing file, a folder or a device is named as such before
// permissions are looked at.
void CheckSourceFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    throw ESerialStore(texts::kSourceNotReadable + path + ": " + Cause());
  if (S_ISDIR(status.st_mode))
    throw ESerialStore(texts::kSourceIsFolder + path);
  if (!S_ISREG(status.st_mode))
    throw ESerialStore(texts::kSourceNotRegular + path);
  if (::access(path.c_str(), R_OK) != 0)
    throw ESerialStore(texts::kSourceNotReadable + path + ": " + Cause());
  // The new content is renamed over the file, which the folder would allow even for a file
  // whose owner made it read-only: that mark is respected.
  // (A file without any write permission counts as read-only even for the superuser.)
  if (::access(path.c_str(), W_OK) != 0)
    throw ESerialStore(texts::kSourceReadOnly + path + ": " + Cause());
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw ESerialStore(texts::kSourceReadOnly + path + ": " + std::strerror(EACCES));
}

namespace {

// The file a source name leads to, symbolic links resolved.
std::string RealSource(const std::string& sourceFile) {
  CheckSourceFile(sourceFile);
  // The lock and reservation files are named from this path, so every link to one file shares
  // them; realpath allocates the result, which is freed below.
  char* real = ::realpath(sourceFile.c_str(), nullptr);
  if (real == nullptr)
    throw ESerialStore(texts::kSourceNotReadable + sourceFile + ": " + Cause());
  std::string resolved = real;
  std::free(real);
  return resolved;
}

}  // namespace

TSerialStore::TSerialStore(const std::string& sourceFile, TStepHook hook)
    : source_(RealSource(sourceFile)), hook_(std::move(hook)) {
  // The lock sits on a separate file because the source is replaced by rename, which would leave a
  // lock on the source's old inode behind.
  const std::string lockFile = source_ + ".lock";
  lockFd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0)
    throw ESerialStore(texts::kSourceNotWritten + lockFile + ": " + Cause());
  // Refused rather than waited for: the other program may be waiting for its operator.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    throw ESerialStore(texts::kSourceBusy + source_);
  }
  Step(TBurnStep::kLocked);
}

TSerialStore::~TSerialStore() {
  // A reservation never finished (the host went away before its burn ended) is recorded as
  // stopped; when even that fails, it stays on disk and the next start reports it.
  if (reservationFd_ >= 0) {
    // Recorded with reserved_'s reason and removed; if recording fails, only the descriptor is
    // closed, which frees its lock so that the next start finds the file.
    try {
      Record(reserved_);
      ReleaseReservation();
    } catch (const ESerialStore&) {
      ::close(reservationFd_);
    }
  }
  Unlock();
}

// Closing the descriptor releases the flock; a second call does nothing.
void TSerialStore::Unlock() {
  if (lockFd_ >= 0)
    ::close(lockFd_);
  lockFd_ = -1;
}

void TSerialStore::Step(TBurnStep step) const {
  if (hook_)
    hook_(step);
}

std::string TSerialStore::Content() const {
  std::ifstream in(source_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<TUnfinishedBurn> TSerialStore::CollectUnfinished(
    const std::optional<std::string>& currentValue) {
  std::vector<TUnfinishedBurn> found;
  const fs::path source(source_);
  const fs::path folder = source.has_parent_path() ? source.parent_path() : fs::path(".");
  const std::string prefix = source.filename().string() + kReservationMark;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix))
      continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
      continue;
    // A reservation still locked belongs to a burn running now.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    std::istringstream lines(ReadAll(fd));
    TUnfinishedBurn burn;
    std::getline(lines, burn.value);
    std::getline(lines, burn.hexFile);
    std::getline(lines, burn.time);
    burn.reason = texts::kStoppedBurn;
    // A value still equal to the source's current one was never handed out, so it is removed
    // unrecorded: a reservation "SN0005" is dropped when the source holds "SN0005", and recorded
    // when it holds "SN0006".
    const bool neverAdvanced = currentValue && *currentValue == burn.value;
    if (!neverAdvanced) {
      Record(burn);
      found.push_back(burn);
    }
    ::unlink(entry.path().c_str());
    ::close(fd);
    SyncFolder(source_);
  }
  return found;
}

void TSerialStore::Reserve(const std::string& value, const std::string& hexFile,
                           const std::optional<std::string>& newContent) {
  // reason starts as the stopped text, the one recorded if the burn never reaches Finish.
  reserved_ = TUnfinishedBurn{value, hexFile, NowText(), texts::kStoppedBurn};
  const std::string fresh = source_ + ".reserving-" + UniqueSuffix();
  reservationFile_ = source_ + kReservationMark + UniqueSuffix();
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    throw ESerialStore(texts::kSourceNotWritten + fresh + ": " + Cause());
  // Locked before it gets its name, so that no other start takes it for an abandoned one.
  const bool written = ::flock(fd, LOCK_EX) == 0 &&
                       WriteAll(fd, value + "\n" + hexFile + "\n" + reserved_.time + "\n") &&
                       ::fsync(fd) == 0 && ::rename(fresh.c_str(), reservationFile_.c_str()) == 0;
  if (!written) {
    const std::string cause = Cause();
    ::close(fd);
    ::unlink(fresh.c_str());
    throw ESerialStore(texts::kSourceNotWritten + reservationFile_ + ": " + cause);
  }
  // Kept open to hold the lock, which marks the burn as running, until ReleaseReservation.
  reservationFd_ = fd;
  SyncFolder(reservationFile_);
  Step(TBurnStep::kReserved);
  if (newContent) {
    try {
      WriteFileAtomically(source_, *newContent);
    } catch (const ESerialStore&) {
      // The number was not handed out: nothing to record.
      ReleaseReservation();
      throw;
    }
  }
  Step(TBurnStep::kSourceAdvanced);
  // The source lock is freed once the source is advanced, so another program can take the next
  // value while this chip burns; the reservation stays locked.
  Unlock();
}

// Unlinked before the descriptor is closed, so the name is gone before the lock is freed and no
// other start can take the file for an abandoned one.
void TSerialStore::ReleaseReservation() {
  ::unlink(reservationFile_.c_str());
  ::close(reservationFd_);
  reservationFd_ = -1;
  SyncFolder(reservationFile_);
}

// Does nothing without an open reservation. A verified result goes only to the log; any other also
// gets a record line with its reason.
void TSerialStore::Finish(TBurnResult result, const std::function<void()>& logged) {
  if (reservationFd_ < 0)
    return;
  Step(TBurnStep::kBurnt);
  if (logged)
    logged();
  if (result != TBurnResult::kVerified) {
    reserved_.reason =
        result == TBurnResult::kVerifyFailed ? texts::kVerifyFailedBurn : texts::kFailedBurn;
    Record(reserved_);
  }
  ReleaseReservation();
  Step(TBurnStep::kRecorded);
}

// Appends one tab-separated line: the time, the HEX file, the label followed by the value, and the
// reason.
void TSerialStore::Record(const TUnfinishedBurn& burn) const {
  const std::string file = RecordFile();
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    throw ESerialStore(texts::kSourceNotWritten + file + ": " + Cause());
  const std::string line = burn.time + "\t" + burn.hexFile + "\t" + texts::kBurnLogLabel +
                           burn.value + "\t" + burn.reason + "\n";
  const bool written = WriteAll(fd, line) && ::fsync(fd) == 0;
  const std::string cause = Cause();
  ::close(fd);
  if (!written)
    throw ESerialStore(texts::kSourceNotWritten + file + ": " + cause);
}

}  // namespace tethra::burn
