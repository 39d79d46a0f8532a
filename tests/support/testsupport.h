// Small real things the transport tests stand on: a temporary folder, a pseudo-terminal pair, a
// child process with its standard input and output, and waits that block on descriptors.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tethra::test {

// A folder made with mkdtemp, removed with its contents at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteTextFile(const std::string& path, const std::string& text);

// Runs a program (gputils, a host program) in the folder; true when it exits with 0.
bool RunIn(const std::string& folder, std::vector<std::string> arguments);

// The data bytes of an Intel HEX file by address.
using ByteMap = std::map<uint32_t, uint8_t>;
ByteMap ReadHexFile(const std::string& path);

// 24-bit instruction words of a 16-bit PIC (dsPIC, PIC24) by chip address (even addresses).
using WordMap = std::map<uint32_t, uint32_t>;
// The Intel HEX text the 16-bit tool chains write for the words (there is no assembler for these
// parts here): each word at twice its chip address as four bytes, low byte first, the fourth (the
// phantom byte) 0; records of consecutive words, at most four to a record and never across a
// 64 KiB boundary of the file address, an extended address record where the upper address
// changes, then the end record.
std::string WideHexText(const WordMap& words);

// Sets an environment variable for the lifetime of the object, restoring it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

// A pseudo-terminal: the test holds the master side (the "device"); the slave side's path is
// what a serial port opens. The slave is raw from the start and kept open by this object too, so
// that the master never sees a hang-up while a port closes and opens again.
class TPtyPair {
 public:
  TPtyPair();
  ~TPtyPair();
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }
  // The rate the terminal is set to (as the far side of the pair sees it).
  uint32_t Speed() const;
  void WriteAll(const std::string& bytes);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Reads exactly count bytes from fd, waiting on it for at most timeoutMs between bytes; returns
// what arrived (shorter on time-out).
std::string ReadExactly(int fd, size_t count, int timeoutMs);
// Whether fd has something to read within timeoutMs.
bool Readable(int fd, int timeoutMs);
void WriteAllTo(int fd, const std::string& bytes);

// A child process with pipes to its standard input and output; ended (SIGTERM) with the object.
class TChildProcess {
 public:
  explicit TChildProcess(const std::vector<std::string>& argv);
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  // The next line of its standard output (without the line end); false on time-out or end.
  bool ReadLine(std::string& line, int timeoutMs);
  // Reads lines until one equals text; false when it does not come within timeoutMs.
  bool WaitForLine(const std::string& text, int timeoutMs);
  void WriteLine(const std::string& line);

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string pending_;
};

// Waits (inotify) until path exists and has been written and closed; false after timeoutMs.
bool WaitForFile(const std::string& path, int timeoutMs);

// The TCP port process pid listens on (from /proc), 0 when it has none.
int ListeningPortOf(pid_t pid);

// A Python 3 interpreter that has the pyserial package, or empty.
std::string PythonWithPyserial();

// Everything a descriptor (a pipe's reading end) delivers until its writers close it.
std::string ReadToEnd(int fd);

// 1 MiB of bytes that covers every value, 0xFF included, in no short repeating pattern.
std::string MegabyteOfTestData();

}  // namespace tethra::test
