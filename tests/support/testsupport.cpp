#include "tests/support/testsupport.h"

#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"

extern char** environ;

namespace tethra::test {

bool RunIn(const std::string& folder, std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ByteMap ReadHexFile(const std::string& path) {
  ByteMap bytes;
  std::ifstream in(path);
  std::string line;
  uint32_t upper = 0;
  while (std::getline(in, line)) {
    if (line.size() < 11 || line[0] != ':')  // shorter than the smallest record
      continue;
    auto byteAt = [&](size_t i) {
      return static_cast<uint8_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
    };
    const uint8_t count = byteAt(0);
    const uint32_t address = byteAt(1) << 8 | byteAt(2);
    const uint8_t type = byteAt(3);
    if (type == 4)
      upper = static_cast<uint32_t>(byteAt(4) << 8 | byteAt(5)) << 16;
    if (type != 0)
      continue;
    for (uint8_t i = 0; i < count; ++i)
      bytes[upper + address + i] = byteAt(4 + i);
  }
  return bytes;
}

namespace {

std::string HexByte(uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

std::string HexRecord(uint8_t type, uint32_t address, const std::vector<uint8_t>& data) {
  std::string line = ":" + HexByte(uint32_t(data.size())) + HexByte(address >> 8) +
                     HexByte(address) + HexByte(type);
  uint32_t sum = uint32_t(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
  for (const uint8_t byte : data) {
    line += HexByte(byte);
    sum += byte;
  }
  return line + HexByte((0x100 - (sum & 0xFF)) & 0xFF) + "\r\n";
}

}  // namespace

std::string WideHexText(const WordMap& words) {
  constexpr size_t kWordsPerRecord = 4;
  std::string text;
  uint32_t upper = 0;
  for (auto it = words.begin(); it != words.end();) {
    const uint32_t file = 2 * it->first;
    if (file >> 16 != upper) {
      upper = file >> 16;
      text += HexRecord(4, 0, {uint8_t(upper >> 8), uint8_t(upper)});
    }
    std::vector<uint8_t> data;
    uint32_t next = it->first;
    while (it != words.end() && it->first == next && data.size() < 4 * kWordsPerRecord &&
           (2 * next) >> 16 == upper) {
      const uint32_t word = it->second;
      data.insert(data.end(), {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), 0});
      next += 2;
      ++it;
    }
    text += HexRecord(0, file & 0xFFFF, data);
  }
  return text + ":00000001FF\r\n";
}

namespace {

void Check(bool ok, const char* what) {
  if (!ok)
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int RemainingMs(int64_t deadline) {
  const int64_t left = deadline - MonotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tethra-test-XXXXXX";
  Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file)
    throw std::runtime_error("cannot write " + path);
}

TScopedEnv::TScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_)
    old_ = old;
  ::setenv(name, value.c_str(), 1);
}

TScopedEnv::~TScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

TPtyPair::TPtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0, "posix_openpt");
  char name[128];
  Check(::ptsname_r(master_, name, sizeof name) == 0, "ptsname_r");
  slavePath_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(slave_ >= 0, "open pty slave");
  struct termios2 tio {};
  Check(::ioctl(slave_, TCGETS2, &tio) == 0, "TCGETS2");
  tio.c_iflag = 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB)) | CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  Check(::ioctl(slave_, TCSETS2, &tio) == 0, "TCSETS2");
  Check(::fcntl(master_, F_SETFL, O_NONBLOCK) == 0, "fcntl");
}

TPtyPair::~TPtyPair() {
  ::close(slave_);
  ::close(master_);
}

uint32_t TPtyPair::Speed() const {
  struct termios2 tio {};
  Check(::ioctl(master_, TCGETS2, &tio) == 0, "TCGETS2");
  return tio.c_ospeed;
}

void TPtyPair::WriteAll(const std::string& bytes) {
  WriteAllTo(master_, bytes);
}

void WriteAllTo(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    Check(n < 0 && (errno == EAGAIN || errno == EINTR), "write");
    pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
    Check(::poll(&p, 1, 10000) == 1, "poll for writing");
  }
}

bool Readable(int fd, int timeoutMs) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

std::string ReadExactly(int fd, size_t count, int timeoutMs) {
  std::string data;
  data.reserve(count);
  char buffer[65536];
  while (data.size() < count) {
    if (!Readable(fd, timeoutMs))
      break;
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - data.size()));
    if (n > 0)
      data.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      break;
  }
  return data;
}

TChildProcess::TChildProcess(const std::vector<std::string>& argv) {
  int in[2], out[2];
  Check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0, "pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int error = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  if (error != 0)
    pid_ = -1;
}

TChildProcess::~TChildProcess() {
  ::close(stdin_);
  ::close(stdout_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool TChildProcess::ReadLine(std::string& line, int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    if (!Readable(stdout_, RemainingMs(deadline)))
      return false;
    char buffer[4096];
    const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
    if (n <= 0)
      return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool TChildProcess::WaitForLine(const std::string& text, int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  std::string line;
  while (ReadLine(line, RemainingMs(deadline))) {
    if (line == text)
      return true;
  }
  return false;
}

void TChildProcess::WriteLine(const std::string& line) {
  WriteAllTo(stdin_, line + "\n");
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  const std::filesystem::path file(path);
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  Check(watch >= 0, "inotify_init1");
  ::inotify_add_watch(watch, file.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  const int64_t deadline = MonotonicMs() + timeoutMs;
  bool found = false;
  for (;;) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && info.st_size > 0) {
      found = true;
      break;
    }
    if (!Readable(watch, RemainingMs(deadline)))
      break;
    char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
  }
  ::close(watch);
  return found;
}

int ListeningPortOf(pid_t pid) {
  // The socket inodes the process holds...
  std::set<std::string> inodes;
  const std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fdFolder)) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind("socket:[", 0) == 0)
      inodes.insert(target.substr(8, target.size() - 9));
  }
  // ...and the listening TCP sockets (state 0A) with those inodes.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "0A" && inodes.count(inode) != 0)
        return std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16);
    }
  }
  return 0;
}

std::string PythonWithPyserial() {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    pid_t pid = -1;
    const char* args[] = {candidate, "-c", "import serial.rfc2217", nullptr};
    if (::posix_spawnp(&pid, candidate, nullptr, nullptr, const_cast<char**>(args), environ) != 0)
      continue;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      return candidate;
  }
  return {};
}

std::string MegabyteOfTestData() {
  std::string data(1 << 20, '\0');
  std::mt19937 random(2217);
  for (char& c : data)
    c = static_cast<char>(random() & 0xff);
  // Runs of 0xFF and of the Telnet command bytes, which a network serial port must escape.
  for (size_t i = 0; i < 64; ++i)
    data[1000 + i] = static_cast<char>(0xff);
  for (size_t i = 0; i < 16; ++i)
    data[5000 + i] = static_cast<char>(0xf0 + i);
  return data;
}

std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      return text;
  }
}

}  // namespace tethra::test
