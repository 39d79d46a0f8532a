#include "tests/targets/targettestsupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/pc_chipr.h"
#include "common/pc_dirs.h"
#include "driver/targets/hexloader.h"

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

TChipRecord MakeChipRecord(const TestChip& chip, std::vector<std::string>& strings) {
  TChipRecord record;
  record.SetName(chip.name);
  record.SetKind(RecordKind::Chip);
  record.SetU8(chipfield::kFamily, chip.family);
  record.SetU16(chipfield::kCoffProcessorId, chip.coffId);
  int option = 1;
  for (auto [fuse, name] : chip.fuses) {
    strings.push_back(name);
    fuse.NameNumber = static_cast<uint16_t>(strings.size());
    record.SetFuse(option++, fuse);
  }
  return record;
}

std::string InstallChipDatabase(const TempDir& dir, const std::vector<TestChip>& chips) {
  std::filesystem::create_directories(dir.File("data"));
  std::vector<std::string> strings;
  std::string bytes;
  auto append = [&bytes](const TChipRecord& record) {
    bytes.append(record.Bytes.begin(), record.Bytes.end());
  };
  for (const TestChip& chip : chips) {
    append(MakeChipRecord(chip, strings));
  }
  TChipRecord table;
  table.SetName("strings");
  table.SetKind(RecordKind::Strings);
  size_t at = 60;
  for (const std::string& text : strings) {
    for (char c : text) {
      table.SetU8(at++, static_cast<uint8_t>(c));
    }
    table.SetU8(at++, 0);
  }
  append(table);
  std::string database = dir.Write("data/devices4.dat", bytes);
  dir.Write("directories.ini",
            "[dir]\nappdata=" + dir.File("data/") + "\nutil=" + dir.File("data/") + "\n");
  InitInstallDirs(dir.File("bin/"));
  SetChipDatabase(GetChipDatabasePath());
  return database;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

ByteMap ToByteMap(const std::vector<memdata>& blocks) {
  ByteMap bytes;
  for (const memdata& block : blocks) {
    for (size_t i = 0; i < block.Data.size(); ++i) {
      bytes[static_cast<uint32_t>(block.Address) + static_cast<uint32_t>(i)] =
          static_cast<uint8_t>(block.Data[i]);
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
