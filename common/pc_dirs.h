// The install map: where the driver libraries, the chip database, quill.ini and the other files
// of an installation live, optionally redirected by the directories.ini of the install folder.
//
// Linux layout of an installation (or of the build tree, which is laid out the same way):
//   <install>/bin/        programs (probectl, icdsim, chipdb)
//   <install>/lib/        driver libraries lib<name>.so
//   <install>/share/tethra/   util, compiler and debugger files, the chip database devices4.dat
//   ${XDG_DATA_HOME:-$HOME/.local/share}/tethra/   per-user data: quill.ini, a database copy
// The install folder is the running program's folder, or its parent when that folder has no
// "lib" sub-folder. directories.ini (section "dir") in the install folder redirects each folder;
// its values are used exactly as written, so they must end in "/".
//
// The values are process-wide: computed when the unit is first used, or again when
// InitInstallDirs is called. Tests and tools that run a program from somewhere else call
// InitInstallDirs(folder) to act as though the running program lived in that folder.
// Every folder returned ends in "/".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tethra {

// The keys of section "dir" of directories.ini, in the order they are read. Keys beyond those
// with an accessor below are kept for other components (DirectoryValue).
inline constexpr std::array<std::string_view, 17> kDirectoryKeys = {
    "appdata", "examples", "drivers", "device", "dll",    "debug",    "util", "smelt",   "vyxc",
    "lookout", "watch",    "rook",    "ide",    "wizard", "template", "hawk", "download"};

class TInstallDirs {
 public:
  // programFolder: the folder of the running program's executable.
  explicit TInstallDirs(const std::string& programFolder);

  const std::string& InstallDir() const { return install_; }
  bool DirectoriesIniFound() const { return iniFound_; }
  // The directories.ini value of a key of kDirectoryKeys; empty when not set.
  std::string DirectoryValue(std::string_view key) const;

  // The per-user data folder: the "appdata" value, else the XDG data folder (created with its
  // parents), else the install folder when it cannot be created.
  const std::string& AppDataDir();
  const std::string& UtilDir();   // "util", else <install>/share/tethra/
  const std::string& DllDir();    // "dll", else <install>/lib/
  const std::string& SmeltDir();  // "smelt", else <install>/share/tethra/
  const std::string& RookDir();   // "rook", else <install>/share/tethra/
  // Data folder + quill.ini if it exists; else the smelt folder's quill.ini if that exists;
  // else data folder + quill.ini.
  const std::string& QuillIniPath();
  // "debug" value + name + "/lib" + name + ".so" when "debug" is set, else the dll folder's
  // lib<name>.so.
  std::string DriverLibraryPath(const std::string& name);
  // devices4p.dat when it is newer than devices4.dat (each looked for in the data folder first,
  // then in the util folder), else devices4.dat.
  std::string ChipDatabasePath();

 private:
  const std::string& Cached(std::optional<std::string>& slot, std::string_view key,
                            const std::string& fallback);

  std::string install_;
  bool iniFound_ = false;
  std::array<std::string, kDirectoryKeys.size()> values_;
  std::optional<std::string> appData_, util_, dll_, smelt_, rook_, quillIni_;
};

// The folder of the running program (from /proc/self/exe), ending in "/".
std::string RunningProgramFolder();
// (Re)initialises the process-wide install map as though the running program lived in
// programFolder; every cached folder is computed again on next use.
void InitInstallDirs(const std::string& programFolder);
TInstallDirs& TheInstallDirs();

std::string GetInstallDir();
std::string GetAppDataDir();
std::string GetUtilDir();
std::string GetDllDir();
std::string GetSmeltDir();
std::string GetRookDir();
std::string GetQuillIniPath();
std::string GetDriverLibraryPath(const std::string& name);
std::string GetChipDatabasePath();
bool DirectoriesIniFound();
std::string GetDirectoryValue(std::string_view key);

// The path made absolute and normalised (Linux keeps no short names to expand).
std::string LongPathName(const std::string& path);
// The text without tab, line-feed, carriage-return and space characters.
std::string StripWhitespace(std::string_view text);
// The hexadecimal number after the first lowercase 'x' (or the whole text when there is none),
// trimmed and upper-cased first; -1 when a character is not a hex digit or the number does not
// fit in 32 bits; an empty number gives 0.
int64_t ParseHexAfterX(std::string_view text);

}  // namespace tethra
