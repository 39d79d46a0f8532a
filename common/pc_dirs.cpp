#include "common/pc_dirs.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/inifile.h"

namespace fs = std::filesystem;

namespace tethra {

namespace {

constexpr std::string_view kShareFolder = "share/tethra/";

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool FolderExists(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// A missing file counts as older than any existing one.
std::optional<fs::file_time_type> FileTime(const std::string& path) {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(path, error);
  if (error)
    return std::nullopt;
  return time;
}

// ${XDG_DATA_HOME:-$HOME/.local/share}/tethra/; empty when neither variable gives a folder.
std::string DefaultDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return WithSlash(xdg) + "tethra/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return WithSlash(home) + ".local/share/tethra/";
  return {};
}

std::string Trim(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

std::mutex& DirsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<TInstallDirs>& DirsSlot() {
  static std::unique_ptr<TInstallDirs> dirs;
  return dirs;
}

template <typename Result>
Result WithDirs(Result (*get)(TInstallDirs&)) {
  std::lock_guard lock(DirsMutex());
  return get(TheInstallDirs());
}

}  // namespace

TInstallDirs::TInstallDirs(const std::string& programFolder) {
  const std::string asFound = WithSlash(programFolder);
  install_ = WithSlash(LongPathName(asFound));
  if (!FolderExists(install_ + "lib")) {
    // The parent of the folder as found (not made absolute), tidied of "." and "..".
    const fs::path parent = fs::path(asFound).parent_path().parent_path().lexically_normal();
    install_ = WithSlash(parent.string());
  }
  const std::string iniPath = install_ + "directories.ini";
  if (FileExists(iniPath)) {
    iniFound_ = true;
    const TIniFile ini(iniPath);
    for (size_t i = 0; i < kDirectoryKeys.size(); ++i)
      values_[i] = ini.ReadString("dir", std::string(kDirectoryKeys[i]), "");
  }
}

std::string TInstallDirs::DirectoryValue(std::string_view key) const {
  const auto found = std::find(kDirectoryKeys.begin(), kDirectoryKeys.end(), key);
  if (found == kDirectoryKeys.end())
    return {};
  return values_[static_cast<size_t>(found - kDirectoryKeys.begin())];
}

const std::string& TInstallDirs::Cached(std::optional<std::string>& slot, std::string_view key,
                                        const std::string& fallback) {
  if (!slot) {
    const std::string value = DirectoryValue(key);
    slot = value.empty() ? fallback : value;
  }
  return *slot;
}

const std::string& TInstallDirs::AppDataDir() {
  if (!appData_) {
    std::string folder = DirectoryValue("appdata");
    if (folder.empty()) {
      folder = DefaultDataFolder();
      std::error_code error;
      if (!folder.empty())
        fs::create_directories(folder, error);
      if (folder.empty() || !FolderExists(folder))
        folder = install_;
    }
    appData_ = folder;
  }
  return *appData_;
}

const std::string& TInstallDirs::UtilDir() {
  return Cached(util_, "util", install_ + std::string(kShareFolder));
}
const std::string& TInstallDirs::DllDir() {
  return Cached(dll_, "dll", install_ + "lib/");
}
const std::string& TInstallDirs::SmeltDir() {
  return Cached(smelt_, "smelt", install_ + std::string(kShareFolder));
}
const std::string& TInstallDirs::RookDir() {
  return Cached(rook_, "rook", install_ + std::string(kShareFolder));
}

const std::string& TInstallDirs::QuillIniPath() {
  if (!quillIni_) {
    const std::string inData = AppDataDir() + "quill.ini";
    const std::string inSmelt = SmeltDir() + "quill.ini";
    quillIni_ = !FileExists(inData) && FileExists(inSmelt) ? inSmelt : inData;
  }
  return *quillIni_;
}

std::string TInstallDirs::DriverLibraryPath(const std::string& name) {
  const std::string debug = DirectoryValue("debug");
  if (!debug.empty())
    return debug + name + "/lib" + name + ".so";
  return DllDir() + "lib" + name + ".so";
}

std::string TInstallDirs::ChipDatabasePath() {
  const std::string data = AppDataDir();
  const std::string util = UtilDir();
  const std::string pFolder = FileExists(data + "devices4p.dat") ? data : util;
  const std::string sFolder = FileExists(data + "devices4.dat") ? data : util;
  const std::string newer = pFolder + "devices4p.dat";
  const std::string standard = sFolder + "devices4.dat";
  const std::optional<fs::file_time_type> newerTime = FileTime(newer);
  const std::optional<fs::file_time_type> standardTime = FileTime(standard);
  if (newerTime && FileExists(newer) && (!standardTime || *newerTime > *standardTime))
    return newer;
  return standard;
}

std::string RunningProgramFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error)
    return WithSlash(fs::current_path(error).string());
  return WithSlash(program.parent_path().string());
}

void InitInstallDirs(const std::string& programFolder) {
  std::lock_guard lock(DirsMutex());
  DirsSlot() = std::make_unique<TInstallDirs>(programFolder);
}

TInstallDirs& TheInstallDirs() {
  std::unique_ptr<TInstallDirs>& slot = DirsSlot();
  if (!slot)
    slot = std::make_unique<TInstallDirs>(RunningProgramFolder());
  return *slot;
}

std::string GetInstallDir() {
  return WithDirs<std::string>([](TInstallDirs& d) { return d.InstallDir(); });
}
std::string GetAppDataDir() {
  return WithDirs<std::string>([](TInstallDirs& d) { return d.AppDataDir(); });
}
std::string GetUtilDir() {
  return WithDirs<std::string>([](TInstallDirs& d) { return d.UtilDir(); });
}
std::string GetDllDir() {
  return WithDirs<std::string>([](TInstallDirs& d) { return d.DllDir(); });
}
std::string GetSmeltDir() {
  return WithDirs<std::string>([](TInstallDirs& d) { return d.SmeltDir(); });
}
std::string GetRookDir() {
  return WithDirs<std::string>([](TInstallDirs& d) { return d.RookDir(); });
}
std::string GetQuillIniPath() {
  return WithDirs<std::string>([](TInstallDirs& d) { return d.QuillIniPath(); });
}
std::string GetChipDatabasePath() {
  return WithDirs<std::string>([](TInstallDirs& d) { return d.ChipDatabasePath(); });
}
bool DirectoriesIniFound() {
  return WithDirs<bool>([](TInstallDirs& d) { return d.DirectoriesIniFound(); });
}

std::string GetDriverLibraryPath(const std::string& name) {
  std::lock_guard lock(DirsMutex());
  return TheInstallDirs().DriverLibraryPath(name);
}

std::string GetDirectoryValue(std::string_view key) {
  std::lock_guard lock(DirsMutex());
  return TheInstallDirs().DirectoryValue(key);
}

std::string LongPathName(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error)
    return path;
  return absolute.lexically_normal().string();
}

std::string StripWhitespace(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
      result += c;
  }
  return result;
}

int64_t ParseHexAfterX(std::string_view text) {
  const size_t x = text.find('x');
  if (x != std::string_view::npos)
    text.remove_prefix(x + 1);
  const std::string digits = Trim(text);
  int64_t value = 0;
  for (const char c : digits) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int digit;
    if (upper >= '0' && upper <= '9')
      digit = upper - '0';
    else if (upper >= 'A' && upper <= 'F')
      digit = upper - 'A' + 10;
    else
      return -1;
    value = value * 16 + digit;
    if (value > 0xFFFFFFFFLL)
      return -1;
  }
  return value;
}

}  // namespace tethra
