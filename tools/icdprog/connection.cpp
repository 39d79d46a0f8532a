#include "tools/icdprog/connection.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/portmap.h"
#include "platform/porttexts.h"
#include "platform/serialdevice.h"
#include "sim/core/chipsource.h"
#include "sim/core/simunit.h"
#include "tools/icdprog/drivertexts.h"
#include "tools/icdprog/progress.h"

namespace icdprog {

namespace fs = std::filesystem;
using tethra::host::FromShortText;
using tethra::host::ToShortText;

namespace {

volatile std::sig_atomic_t targetErrorSeen = 0;
TNoteSink warningSink = nullptr;
bool acceptDataOutsideChip = false;

// The device description and serial number a simulated USB unit is listed with.
constexpr char kSimUsbDescription[] = "VYX Wren-40";
// The slot count in the slot loader's record inside DBG_GET_ICD_INFO's.
constexpr size_t kLoaderSlotCountOffset = 300 + 7;
constexpr char kSimUsbSerial[] = "SIM00001";

void OnTargetError(uint8_t /*code*/) {
  targetErrorSeen = 1;
}

// A warning about the file being loaded stops the operation, which the library then fails with
// the warning as its message (a file error); data outside the chip is let through, with a note,
// when the user asked for it.
bool StopsForFile(const std::string& text) {
  if (text.starts_with(kFileDataNotHeldText))
    return !acceptDataOutsideChip;
  return text.starts_with(kFileHoldsNoDataText) || text.starts_with(kFileNotEndedText);
}

// The library asks whether to go on; a run from a script goes on, unless the user has cancelled
// or the file is not fit to be used.
uint8_t OnWarning(const uint8_t* message, const uint8_t* caption) {
  const std::string text = message != nullptr ? FromShortText(message) : "";
  if (StopsForFile(text))
    return 1;
  if (warningSink != nullptr) {
    const std::string title = caption != nullptr ? FromShortText(caption) : "ICD Warning";
    warningSink(title + ": " + text, false);
  }
  return CancelRequested() ? 1 : 0;
}

std::string Field(const std::string& line, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = line.find(';', start);
    if (start == std::string::npos)
      return {};
    ++start;
  }
  const size_t end = line.find(';', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A log that cannot be delivered is found out before the ICD is touched: a folder, a file that
// cannot be written, or a place where no file can be made.
void CheckLogTarget(const std::string& file) {
  const fs::path target = fs::absolute(file);
  const std::string head = "cannot write the communication log to " + file + ": ";
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  if (fs::is_directory(status))
    throw EFailure(TExitCode::kFileError, head + "it is a folder");
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status))
      throw EFailure(TExitCode::kFileError, head + "it is not a regular file");
    if (access(target.c_str(), W_OK) != 0)
      throw EFailure(TExitCode::kFileError, head + std::strerror(errno));
    return;
  }
  if (!fs::is_directory(target.parent_path()) || access(target.parent_path().c_str(), W_OK) != 0)
    throw EFailure(TExitCode::kFileError, head + "the folder does not exist or is not writable");
}

void SetEnv(const char* name, const std::string& value) {
  if (setenv(name, value.c_str(), 1) != 0)
    throw EFailure(TExitCode::kOperationFailed,
                   std::string("cannot set ") + name + ": " + std::strerror(errno));
}

// Moves a file, copying where the two folders lie on different file systems.
void MoveFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error)
    return;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error)
    throw EFailure(TExitCode::kFileError,
                   "cannot write the communication log to " + to.string() + ": " + error.message());
  fs::remove(from, error);
}

}  // namespace

void ResetTargetError() {
  targetErrorSeen = 0;
}

bool TargetErrorSeen() {
  return targetErrorSeen != 0;
}

TConnection::TConnection(const TCommandLine& line, TNoteSink notes) : line_(line), notes_(notes) {
  warningSink = notes;
  acceptDataOutsideChip = line.acceptDataOutsideChip;
}

TConnection::~TConnection() {
  try {
    Close();
  } catch (const std::exception&) {
    // Close() was called on the normal path and reported there; here only the cleanup matters.
  }
  unit_.reset();
  if (!folder_.empty()) {
    std::error_code error;
    fs::remove_all(folder_, error);
    RemoveOnAbruptEnd("");
  }
}

void TConnection::Open() {
  MakeFolder();
  if (!line_.logFile.empty())
    CheckLogTarget(line_.logFile);
  if (line_.connection == TConnectionKind::kSim)
    StartSimulatedUnit();
  if (line_.connection == TConnectionKind::kPort)
    MapDevice(1, line_.device);
  if (!line_.fixture.empty())
    MapFixture();
  if (line_.connection == TConnectionKind::kPort ||
      (line_.connection == TConnectionKind::kSim && !line_.usb) || !line_.fixture.empty())
    SetEnv("TETHRA_PORTS_DIR", folder_ + "/ports");
  LoadLibrary();
  WriteSettings();
  StartLog();
  Establish();
}

void TConnection::MapDevice(int n, const std::string& device) {
  const fs::path entry = fs::path(folder_) / "ports" / ("com" + std::to_string(n));
  if (device.starts_with("rfc2217://")) {
    std::ofstream(entry) << device << "\n";
    return;
  }
  std::error_code error;
  fs::create_symlink(fs::absolute(device), entry, error);
  if (error)
    throw EFailure(TExitCode::kOperationFailed,
                   "cannot map " + device + " to a COM port: " + error.message());
}

void TConnection::MapFixture() {
  // The fixture is COM 9 of the private port map (COM 8 when the ICD is COM 9); an ICD on a COM
  // port of the user's map keeps its number in the private one.
  const int fixturePort = line_.serialPort == 9 ? 8 : 9;
  if (line_.connection == TConnectionKind::kSerial)
    MapDevice(line_.serialPort, tethra::ResolveComPort(line_.serialPort));
  MapDevice(fixturePort, line_.fixture);
  // The library reads the fixture's port from quill.ini in the folder it writes its host-side
  // files into, which TETHRA_LOG_DIR names.
  const std::string settings = folder_ + "/log/" + kFixtureSettingsName;
  std::ofstream out(settings, std::ios::trunc);
  for (const char* section : {"Production Tests", "HAWK Production Tests"})
    out << "[" << section << "]\nPort=" << fixturePort << "\n";
  out.close();
  if (!out)
    throw EFailure(TExitCode::kFileError, "cannot write the fixture settings " + settings);
  SetEnv("TETHRA_LOG_DIR", folder_ + "/log");
  description_["fixture"] = line_.fixture;
}

void TConnection::MakeFolder() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/icdprog.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw EFailure(TExitCode::kFileError,
                   "cannot make a temporary folder in " + pattern + ": " + std::strerror(errno));
  folder_ = pattern;
  RemoveOnAbruptEnd(folder_);
  fs::create_directory(folder_ + "/ports");
  fs::create_directory(folder_ + "/log");
}

void TConnection::StartSimulatedUnit() {
  // The unit's server thread must leave Ctrl-C to the main thread, which cancels cleanly.
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  try {
    tethra::sim::TUnitOptions options{.model = line_.usb ? "Wren-40" : "Rook40",
                                      .chipName = line_.simPart,
                                      .chipDatabase = tethra::sim::DefaultChipDatabase()};
    if (line_.simSlots != 0) {
      // A slot loader: every slot holds the part.
      options.model = "Ferry";
      options.chipName.clear();
      const std::optional<tethra::sim::TChipDefinition> chip =
          tethra::sim::FindChip(line_.simPart, options.chipDatabase);
      if (!chip)
        throw std::invalid_argument("unknown chip: " + line_.simPart);
      options.loaderSlots.assign(static_cast<size_t>(line_.simSlots), {.chip = chip});
      for (const int slot : line_.simFailSlots)
        options.loaderSlots.at(static_cast<size_t>(slot - 1)).failsToProgram = true;
    }
    unit_ = std::make_unique<tethra::sim::TSimUnit>(options);
  } catch (const std::invalid_argument& error) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw EFailure(TExitCode::kUsage, "--sim " + line_.simPart + ": " + error.what());
  } catch (const std::exception& error) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw EFailure(TExitCode::kNoConnection,
                   std::string("cannot start the simulated unit: ") + error.what());
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  description_["simulated"] = {{"part", line_.simPart}, {"url", unit_->Url()}};
  if (line_.usb) {
    SetEnv("TETHRA_D2XX_LIBRARY", (fs::path(LibraryPath()).parent_path() / "libftd2xx-sim.so"));
    SetEnv("TETHRA_SIM_USB",
           std::string(kSimUsbDescription) + "|" + kSimUsbSerial + "|0403:F9D0|" + unit_->Url());
  } else {
    std::ofstream(folder_ + "/ports/com1") << unit_->Url() << "\n";
  }
  notes_("simulated unit with a " + line_.simPart + " at " + unit_->Url(), true);
}

std::string TConnection::LibraryPath() const {
  if (!line_.library.empty())
    return fs::absolute(line_.library).string();
  // The program's folder is the installation, or its parent when it has no lib folder.
  std::error_code error;
  fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (!fs::is_directory(folder / "lib"))
    folder = folder.parent_path();
  return (folder / "lib" / (line_.usb ? "libtethrau.so" : "libtethra.so")).string();
}

void TConnection::LoadLibrary() {
  std::string error;
  const std::string path = LibraryPath();
  if (!library_.Load(path, error))
    throw EFailure(TExitCode::kOperationFailed, "cannot load the driver library: " + error);
  description_["library"] = path;
  const auto& fn = library_.Exports();
  if (fn.DBG_NAME != nullptr) {
    TethraShortText name{};
    fn.DBG_NAME(name);
    description_["name"] = FromShortText(name);
  }
  if (fn.DBG_DLL_VERSION != nullptr) {
    TethraShortText version{};
    fn.DBG_DLL_VERSION(version);
    description_["version"] = FromShortText(version);
  }
  if (!library_.Missing().empty()) {
    std::string names;
    for (const std::string& name : library_.Missing())
      names += (names.empty() ? "" : " ") + name;
    notes_("the library does not offer " + names, true);
  }
  TethraShortText msg{};
  if (fn.DBG_SET_TARGET_ERROR_CALLBACK != nullptr)
    fn.DBG_SET_TARGET_ERROR_CALLBACK(OnTargetError, msg, 255);
  if (fn.DBG_SET_WARNING_CALLBACK != nullptr)
    fn.DBG_SET_WARNING_CALLBACK(OnWarning, msg, 255);
  if (fn.DBG_SET_IDLE_CALLBACK != nullptr)
    fn.DBG_SET_IDLE_CALLBACK(OnLibraryIdle);
}

std::string TConnection::PortSetting() const {
  switch (line_.connection) {
    case TConnectionKind::kSerial:
      return "Com" + std::to_string(line_.serialPort);
    case TConnectionKind::kPort:
      return "Com1";
    case TConnectionKind::kUsb:
      return line_.usbDevice;
    case TConnectionKind::kSim:
      return line_.usb ? std::string(kSimUsbDescription) + " #" + kSimUsbSerial : "Com1";
    case TConnectionKind::kNone:
      break;
  }
  return {};
}

void TConnection::WriteSettings() {
  // The library reads its settings from the section named after itself (DBG_NAME, upper case,
  // blanks as "_").
  std::string section = description_.value("name", "");
  if (section.empty())
    throw EFailure(TExitCode::kOperationFailed,
                   "the driver library " + library_.Path() + " does not offer DBG_NAME");
  for (char& c : section)
    c = c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  settingsFile_ = folder_ + "/quill.ini";
  std::ofstream out(settingsFile_);
  out << "[" << section << "]\n";
  const std::string port = PortSetting();
  if (!port.empty())
    out << "PORT=" << port << "\n";
  if (line_.baud)
    out << "BAUD_RATE=" << *line_.baud << "\n";
  out.close();
  if (!out)
    throw EFailure(TExitCode::kFileError, "cannot write the settings file " + settingsFile_);
  description_["port"] = port.empty() ? "(library default)" : port;
  if (line_.baud)
    description_["baud"] = *line_.baud;
}

void TConnection::StartLog() {
  if (line_.logFile.empty())
    return;
  const auto start = library_.Exports().DBG_STARTLOG;
  if (start == nullptr)
    throw EFailure(TExitCode::kOperationFailed,
                   "--log: the driver library does not offer DBG_STARTLOG");
  // The library writes its log into the folder TETHRA_LOG_DIR names when the log starts.
  SetEnv("TETHRA_LOG_DIR", folder_ + "/log");
  TethraShortText msg{};
  if (start(msg, 255) == 0)
    throw EFailure(TExitCode::kFileError,
                   "cannot start the communication log: " + FromShortText(msg));
  logging_ = true;
}

void TConnection::FinishLog() {
  if (!logging_)
    return;
  logging_ = false;
  TethraShortText msg{};
  if (const auto finish = library_.Exports().DBG_FINISHLOG; finish != nullptr)
    finish(msg, 255);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_ + "/log")) {
    if (entry.is_regular_file() && entry.path().filename() != kFixtureSettingsName) {
      MoveFile(entry.path(), line_.logFile);
      return;
    }
  }
  throw EFailure(TExitCode::kFileError, "the library wrote no communication log");
}

void TConnection::Establish() {
  const auto establish = library_.Exports().DBG_ESTABLISH_COMMUNICATION1;
  if (establish == nullptr)
    throw EFailure(TExitCode::kOperationFailed,
                   "the driver library does not offer DBG_ESTABLISH_COMMUNICATION1");
  TethraShortText file{}, msg{};
  if (!ToShortText(settingsFile_, file))
    throw EFailure(TExitCode::kFileError, "the temporary folder's path is too long");
  const bool ok = establish(file, msg, 255) != 0;
  const std::string message = FromShortText(msg);
  if (!ok)
    throw EstablishFailure(message);
  established_ = true;
  // A unit whose firmware must be reloaded is connected, but can do nothing else; say so.
  if (!message.empty())
    notes_(message, false);
  ReadOptions();
}

EFailure TConnection::EstablishFailure(const std::string& message) const {
  if (CancelRequested())
    return EFailure(TExitCode::kCancelled, message.empty() ? "cancelled" : message);
  if (message.empty())
    return EFailure(TExitCode::kNoConnection, "no connection");
  if (message.starts_with(kInvalidBaudRateText))
    return EFailure(TExitCode::kUsage,
                    "--baud: the ICD does not offer this line rate (" + message + ")");
  if (!message.starts_with(kComPortMissingText))
    return EFailure(TExitCode::kNoConnection, message);
  // The library says no more than that; the cause is found the way the library opens a port.
  const std::string device = PortDevice();
  if (device.empty())
    return EFailure(TExitCode::kNoConnection, message);
  tethra::TSerialOpenError cause;
  if (tethra::OpenSerialDevice(device, cause) != nullptr)
    return EFailure(TExitCode::kNoConnection, message);  // it opens now: nothing to add
  notes_("port " + PortSetting() + " is " + device + ": " + tethra::SerialOpenCauseDetail(cause),
         true);
  return EFailure(TExitCode::kNoConnection,
                  message + "\n" + std::string(tethra::texts::kCouldNotOpenDeviceText) + device +
                      std::string(tethra::texts::kCauseSeparator) +
                      tethra::SerialOpenCauseText(cause));
}

std::string TConnection::PortDevice() const {
  switch (line_.connection) {
    case TConnectionKind::kSerial:
      return tethra::ResolveComPort(line_.serialPort);
    case TConnectionKind::kPort:
      return line_.device.starts_with("rfc2217://") ? line_.device
                                                    : fs::absolute(line_.device).string();
    case TConnectionKind::kSim:
      return line_.usb || !unit_ ? std::string() : unit_->Url();
    case TConnectionKind::kUsb:
    case TConnectionKind::kNone:
      break;
  }
  return {};
}

void TConnection::Reestablish() {
  notes_("establishing communication again", true);
  Establish();
}

void TConnection::ReadOptions() {
  options_.clear();
  const auto get = library_.Exports().DBG_GET_OPTIONS;
  if (get == nullptr)
    return;
  std::vector<uint8_t> slots(TETHRA_MAX_OPTIONS * TETHRA_SHORTTEXT_SIZE, 0);
  int32_t count = 0;
  get(slots.data(), &count);
  for (int32_t i = 0; i < count && i < TETHRA_MAX_OPTIONS; ++i)
    options_.push_back(FromShortText(slots.data() + i * TETHRA_SHORTTEXT_SIZE));
  description_["firmware"] = FirmwareText();
  for (const std::string& option : options_)
    notes_("option: " + option, true);
}

std::string TConnection::FirmwareText() const {
  for (const std::string& option : options_)
    if (option.starts_with(kFirmwareOptionHead))
      return Field(option, 3);
  return {};
}

int TConnection::SlotCount() const {
  TethraIcdInfo info{};
  const auto getInfo = library_.Exports().DBG_GET_ICD_INFO;
  if (getInfo == nullptr || getInfo(&info) == 0 || info.bytes[4] == 0)
    return 0;
  return info.bytes[kLoaderSlotCountOffset];
}

int32_t TConnection::TestCommPort() const {
  if (!line_.usb)
    return -1;  // the COM port of the session's port
  // The USB build tests a device by its index in the driver's enumeration: the device chosen by
  // its serial number, else the first one listed.
  const auto info = library_.Exports().DBG_GET_DEVICE_INFO;
  if (info == nullptr)
    return 0;
  std::vector<TethraDeviceRecord> devices(TETHRA_MAX_DEVICES);
  int32_t count = 0;
  info(&count, devices.data());
  const std::string port = PortSetting();
  const size_t hash = port.find('#');
  const std::string serial = hash == std::string::npos ? "" : port.substr(hash + 1);
  for (int32_t i = 0; i < count && i < TETHRA_MAX_DEVICES; ++i)
    if (serial.empty() || FromShortText(devices[i].serialNumber) == serial)
      return static_cast<int32_t>(devices[i].deviceIndex);
  return 0;
}

void TConnection::Close() {
  if (closed_)
    return;
  closed_ = true;
  if (library_.Loaded()) {
    TethraShortText msg{};
    if (const auto disconnect = library_.Exports().DBG_DISCONNECT; disconnect != nullptr)
      disconnect(msg, 255);
    established_ = false;
    try {
      FinishLog();
    } catch (...) {
      library_.Unload();
      throw;
    }
    library_.Unload();
  }
}

}  // namespace icdprog
