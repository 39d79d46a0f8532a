#include "tests/target/targettestsupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/target/hexloader.h"

extern char** environ;

namespace tethra::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tethra-target-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string path = File(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  return Write(name, std::string(bytes.begin(), bytes.end()));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& folder) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child;
  int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  ToolResult result;
  char chunk[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
    result.output.append(chunk, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  if (spawned != 0) {
    result.output = "cannot start " + arguments[0];
    return result;
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ByteMap ToByteMap(const std::vector<memdata>& blocks) {
  ByteMap bytes;
  for (const memdata& block : blocks) {
    for (size_t i = 0; i < block.Data.size(); ++i) {
      bytes[static_cast<uint32_t>(block.Address) + static_cast<uint32_t>(i)] = block.Data[i];
    }
  }
  return bytes;
}

bool TRecordingTarget::AcceptBlock(const memdata& block, THEXLoader* source) {
  Calls.push_back("Accept");
  if (OnAccept) {
    OnAccept(block);
  }
  if (Refuse && Refuse(block)) {
    return false;
  }
  Accepted.push_back(block);
  Sources.push_back(source);
  SwitchStartsSeen.push_back(source ? source->SwitchCodeStart : 0);
  return true;
}

void TRecordingTarget::ClearImage() {
  Calls.push_back("ClearImage");
  Accepted.clear();
  Sources.clear();
  SwitchStartsSeen.clear();
}

void TRecordingTarget::AdjustLoadAddress(memdata& block) {
  Calls.push_back("Adjust");
  if (Adjust) {
    Adjust(block);
  }
}

void TRecordingTarget::AfterLoad() {
  Calls.push_back("AfterLoad");
  if (OnAfterLoad) {
    OnAfterLoad();
  }
}

}  // namespace tethra::testing
