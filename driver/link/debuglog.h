// The communication log: a readable text file of everything the library exchanges with the ICD.
// Logging is off until the host calls DBG_STARTLOG and stays on until DBG_FINISHLOG or until the
// library unloads. Every entry is one time-stamped line (continued by its detail lines); the stamp
// is the time since the log started, "nn:ss:zzz", which wraps every hour.
//
// Where the file goes: "rooklog.txt" (serial build) or "Wrenlog.txt" (USB build) in
//  - the folder named by the environment variable TETHRA_LOG_DIR, when it is set (the folder must
//    exist; this is how tests and users who want the log elsewhere redirect it), else
//  - the folder of the host program, when it is writable, else
//  - the per-user data folder ${XDG_DATA_HOME:-$HOME/.local/share}/tethra/ (created when missing).
// The folder is chosen each time a log starts. A log object made with an explicit folder always
// writes there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace tethra {

class TDebugLog {
 public:
  // Milliseconds on a steady clock; the elapsed-time stamps are measured on it.
  using MsClock = std::function<int64_t()>;

  // The process's log, created on first use.
  static TDebugLog& Instance();

  // An empty folder chooses the default folder (see above) each time a log starts.
  explicit TDebugLog(std::string folder = {}, MsClock clock = {});
  ~TDebugLog();
  TDebugLog(const TDebugLog&) = delete;
  TDebugLog& operator=(const TDebugLog&) = delete;

  // Closes a log still open, then truncates the file and writes the header. Raises EInOutError
  // when the file cannot be written; logging is off then.
  void StartLog();
  // Writes the closing lines and closes the file when logging is on; logging is off afterwards in
  // any case. Raises EInOutError when the file cannot be written.
  void FinishLog();
  bool Logging() const { return file_ != nullptr; }
  // The file of the running log, or of the last one started; empty before the first.
  const std::string& FilePath() const { return filePath_; }

  // Each writes one entry while logging is on and does nothing for an empty text. A failed write
  // closes the log and raises EInOutError.
  void LogLine(const std::string& text);
  // A frame or byte sent by the PC (binary bytes).
  void LogFromPC(const std::string& bytes);
  // A group of bytes received from the ICD (binary bytes).
  void LogFromICD(const std::string& bytes);

  static std::string HexDump(const std::string& bytes);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::string Stamp() const;
  void WriteEntry(const std::string& description);
  void Write(const std::string& text);
  void Close();

  std::string folder_;
  MsClock clock_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string filePath_;
  int64_t startMs_ = 0;
};

// The file name of this build's log.
const char* DebugLogFileName();

// The elapsed-time stamp "nn:ss:zzz" for a number of milliseconds; hours are not shown.
std::string ElapsedStamp(int64_t ms);

// The folder a log goes to when none is given: TETHRA_LOG_DIR, else hostFolder when it is
// writable, else the per-user data folder (created when missing).
std::string ChooseLogFolder(const std::string& hostFolder);

}  // namespace tethra
