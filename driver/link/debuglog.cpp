#include "driver/link/debuglog.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "driver/link/buildkind.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/logdecoder.h"
#include "driver/link/texts.h"
#include "platform/applicationinfo.h"
#include "platform/clock.h"

namespace tethra {

namespace {

namespace fs = std::filesystem;

// The same banner in both builds.
constexpr const char* kBanner = "******TETHRA.DLL communication log file******";
constexpr const char* kEndOfLog = "***************End of log********************";

std::string LocalTimeText(std::time_t time, const char* format) {
  std::tm parts{};
  if (localtime_r(&time, &parts) == nullptr)
    return "???";
  char text[64];
  const size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

// The date and time of "Log created:" and "Log finished:".
std::string NowText() {
  return LocalTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
}

// The file this code was loaded from: the shared library in a host, the program itself when the
// library's core is linked into a program.
std::string ModuleFileName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFileName), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    std::error_code error;
    const fs::path path = fs::canonical(info.dli_fname, error);
    if (!error)
      return path.string();
  }
  return TApplicationInfo::Instance().ExeName();
}

// The module file's modification time as month/day/year hours:minutes:seconds.
std::string ModuleDateText(const std::string& moduleFile) {
  struct stat status {};
  if (stat(moduleFile.c_str(), &status) != 0)
    return "???";
  return LocalTimeText(status.st_mtime, "%m/%d/%Y %H:%M:%S");
}

std::string UserDataFolder() {
  fs::path base;
  if (const char* data = secure_getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    base = data;
  } else if (const char* home = secure_getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = fs::path(home) / ".local" / "share";
  } else {
    base = fs::temp_directory_path();
  }
  return (base / "tethra").string();
}

std::string FileError(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

const char* DebugLogFileName() {
  return kUsbBuild ? "Wrenlog.txt" : "rooklog.txt";
}

std::string ElapsedStamp(int64_t ms) {
  if (ms < 0)
    ms = 0;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%03d", static_cast<int>(ms / 60000 % 60),
                static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return text;
}

std::string ChooseLogFolder(const std::string& hostFolder) {
  // secure_getenv: a privileged host does not let its caller's environment choose where it writes.
  if (const char* folder = secure_getenv("TETHRA_LOG_DIR"); folder != nullptr && folder[0] != '\0')
    return folder;
  if (!hostFolder.empty() && access(hostFolder.c_str(), W_OK) == 0)
    return hostFolder;
  const std::string userFolder = UserDataFolder();
  std::error_code error;
  fs::create_directories(userFolder, error);  // a failure shows when the file is opened
  return userFolder;
}

TDebugLog& TDebugLog::Instance() {
  static TDebugLog log;
  return log;
}

TDebugLog::TDebugLog(std::string folder, MsClock clock)
    : folder_(std::move(folder)), clock_(clock ? std::move(clock) : MsClock(MonotonicMs)) {}

TDebugLog::~TDebugLog() {
  try {
    FinishLog();
  } catch (const Exception&) {
    // Nothing left to report to when the log object goes away.
  }
}

void TDebugLog::StartLog() {
  FinishLog();
  const std::string folder =
      folder_.empty()
          ? ChooseLogFolder(fs::path(TApplicationInfo::Instance().ExeName()).parent_path().string())
          : folder_;
  filePath_ = (fs::path(folder) / DebugLogFileName()).string();
  // "e": the control program started from the library does not inherit the log file.
  file_.reset(std::fopen(filePath_.c_str(), "we"));
  if (!file_)
    throw EInOutError(FileError(texts::kCannotCreateLog, filePath_, errno));
  startMs_ = clock_();
  const std::string module = ModuleFileName();
  Write(std::string(kBanner) + "\n" + "Log created: " + NowText() + "\n" + module + "\t" +
        " Version: " + TETHRA_LIBRARY_VERSION + "   " + ModuleDateText(module) + "\n\n\n");
}

void TDebugLog::FinishLog() {
  if (!Logging())
    return;
  Write(std::string("\n\nLog finished: ") + NowText() + "\n" + kEndOfLog + "\n");
  Close();
}

void TDebugLog::LogLine(const std::string& text) {
  if (Logging() && !text.empty())
    WriteEntry(text);
}

void TDebugLog::LogFromPC(const std::string& bytes) {
  if (Logging() && !bytes.empty())
    WriteEntry(DescribeFromPC(bytes));
}

void TDebugLog::LogFromICD(const std::string& bytes) {
  if (Logging() && !bytes.empty())
    WriteEntry(DescribeFromICD(bytes));
}

std::string TDebugLog::HexDump(const std::string& bytes) {
  return tethra::HexDump(bytes);
}

std::string TDebugLog::Stamp() const {
  return ElapsedStamp(clock_() - startMs_);
}

void TDebugLog::WriteEntry(const std::string& description) {
  Write(Stamp() + ":\t" + description + "\n");
}

// Every write reaches the file at once, so a log survives a host that crashes or hangs.
void TDebugLog::Write(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), file_.get()) == text.size() &&
      std::fflush(file_.get()) == 0) {
    return;
  }
  const int error = errno;
  file_.reset();
  throw EInOutError(FileError(texts::kCannotWriteLog, filePath_, error));
}

void TDebugLog::Close() {
  if (std::fclose(file_.release()) != 0)
    throw EInOutError(FileError(texts::kCannotCloseLog, filePath_, errno));
}

}  // namespace tethra
