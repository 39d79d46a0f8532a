#include "driver/link/D2XXUnit.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tethra {

using namespace d2xx;

namespace {

struct TBinding {
  void* library = nullptr;
  bool loaded = false;
  TD2XXFunctions functions;
  uint32_t version = 0;
};

TBinding& Binding() {
  static TBinding binding;
  return binding;
}

struct TLastError {
  FT_STATUS code = FT_OK;
  std::string text;
  std::string operation;
};

TLastError& LastError() {
  static TLastError error;
  return error;
}

std::string& DeviceDescription() {
  static std::string description;
  return description;
}

TD2LineWriter& LineWriter() {
  static TD2LineWriter writer = nullptr;
  return writer;
}

template <typename Function>
bool Bind(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(::dlsym(library, name));
  return into != nullptr;
}

// Binds every entry point; false when one that is not optional is missing.
bool BindAll(void* library, TD2XXFunctions& f) {
  Bind(library, "FT_GetLibraryVersion", f.GetLibraryVersion);
  Bind(library, "FT_SetEventNotification", f.SetEventNotification);
  bool all = true;
  all &= Bind(library, "FT_EE_Read", f.EE_Read);
  all &= Bind(library, "FT_EE_Program", f.EE_Program);
  all &= Bind(library, "FT_SetDivisor", f.SetDivisor);
  all &= Bind(library, "FT_Open", f.Open);
  all &= Bind(library, "FT_Close", f.Close);
  all &= Bind(library, "FT_Read", f.Read);
  all &= Bind(library, "FT_Write", f.Write);
  all &= Bind(library, "FT_SetBaudRate", f.SetBaudRate);
  all &= Bind(library, "FT_SetDataCharacteristics", f.SetDataCharacteristics);
  all &= Bind(library, "FT_SetFlowControl", f.SetFlowControl);
  all &= Bind(library, "FT_ResetDevice", f.ResetDevice);
  all &= Bind(library, "FT_SetDtr", f.SetDtr);
  all &= Bind(library, "FT_ClrDtr", f.ClrDtr);
  all &= Bind(library, "FT_SetRts", f.SetRts);
  all &= Bind(library, "FT_ClrRts", f.ClrRts);
  all &= Bind(library, "FT_GetModemStatus", f.GetModemStatus);
  all &= Bind(library, "FT_SetChars", f.SetChars);
  all &= Bind(library, "FT_Purge", f.Purge);
  all &= Bind(library, "FT_SetTimeouts", f.SetTimeouts);
  all &= Bind(library, "FT_GetQueueStatus", f.GetQueueStatus);
  all &= Bind(library, "FT_ListDevices", f.ListDevices);
  all &= Bind(library, "FT_ListDevices", f.ListDevicesByIndex);
  all &= Bind(library, "FT_OpenEx", f.OpenEx);
  all &= Bind(library, "FT_SetBreakOff", f.SetBreakOff);
  all &= Bind(library, "FT_SetBreakOn", f.SetBreakOn);
  all &= Bind(library, "FT_GetStatus", f.GetStatus);
  return all;
}

// Up to the first zero byte, never past the room given.
std::string TextOf(const char* buffer, size_t room) {
  return std::string(buffer, strnlen(buffer, room));
}

struct TEepromStrings {
  std::array<char, kEepromStringRoom> manufacturer{};
  std::array<char, kEepromStringRoom> manufacturerId{};
  std::array<char, kEepromStringRoom> description{};
  std::array<char, kEepromStringRoom> serialNumber{};
};

void CopyStrings(const TEepromStrings& strings, TD2EepromInfo& info) {
  info.manufacturer = TextOf(strings.manufacturer.data(), kEepromStringRoom);
  info.manufacturerId = TextOf(strings.manufacturerId.data(), kEepromStringRoom);
  info.description = TextOf(strings.description.data(), kEepromStringRoom);
  info.serialNumber = TextOf(strings.serialNumber.data(), kEepromStringRoom);
}

// Field by field, so that the two layouts never depend on each other's padding.
void ToOldLayout(const FtProgramData& from, FtProgramDataOld& to) {
  to.VendorId = from.VendorId;
  to.ProductId = from.ProductId;
  to.Manufacturer = from.Manufacturer;
  to.ManufacturerId = from.ManufacturerId;
  to.Description = from.Description;
  to.SerialNumber = from.SerialNumber;
  to.MaxPower = from.MaxPower;
  to.PnP = from.PnP;
  to.SelfPowered = from.SelfPowered;
  to.RemoteWakeup = from.RemoteWakeup;
  to.Rev4 = from.Rev4;
  to.IsoIn = from.IsoIn;
  to.IsoOut = from.IsoOut;
  to.PullDownEnable = from.PullDownEnable;
  to.SerNumEnable = from.SerNumEnable;
  to.USBVersionEnable = from.USBVersionEnable;
  to.USBVersion = from.USBVersion;
  to.Rev5 = from.Rev5;
  to.IsoInA = from.IsoInA;
  to.IsoInB = from.IsoInB;
  to.IsoOutA = from.IsoOutA;
  to.IsoOutB = from.IsoOutB;
  to.PullDownEnable5 = from.PullDownEnable5;
  to.SerNumEnable5 = from.SerNumEnable5;
  to.USBVersionEnable5 = from.USBVersionEnable5;
  to.USBVersion5 = from.USBVersion5;
  to.AIsHighCurrent = from.AIsHighCurrent;
  to.BIsHighCurrent = from.BIsHighCurrent;
  to.IFAIsFifo = from.IFAIsFifo;
  to.IFAIsFifoTar = from.IFAIsFifoTar;
  to.IFAIsFastSer = from.IFAIsFastSer;
  to.AIsVCP = from.AIsVCP;
  to.IFBIsFifo = from.IFBIsFifo;
  to.IFBIsFifoTar = from.IFBIsFifoTar;
  to.IFBIsFastSer = from.IFBIsFastSer;
  to.BIsVCP = from.BIsVCP;
  to.UseExtOsc = from.UseExtOsc;
  to.HighDriveIOs = from.HighDriveIOs;
  to.EndpointSize = from.EndpointSize;
  to.PullDownEnableR = from.PullDownEnableR;
  to.SerNumEnableR = from.SerNumEnableR;
  to.InvertTXD = from.InvertTXD;
  to.InvertRXD = from.InvertRXD;
  to.InvertRTS = from.InvertRTS;
  to.InvertCTS = from.InvertCTS;
  to.InvertDTR = from.InvertDTR;
  to.InvertDSR = from.InvertDSR;
  to.InvertDCD = from.InvertDCD;
  to.InvertRI = from.InvertRI;
  to.Cbus0 = from.Cbus0;
  to.Cbus1 = from.Cbus1;
  to.Cbus2 = from.Cbus2;
  to.Cbus3 = from.Cbus3;
  to.Cbus4 = from.Cbus4;
  to.RIsD2XX = from.RIsD2XX;
}

void FromOldLayout(const FtProgramDataOld& from, FtProgramData& to) {
  to.VendorId = from.VendorId;
  to.ProductId = from.ProductId;
  to.MaxPower = from.MaxPower;
  to.PnP = from.PnP;
  to.SelfPowered = from.SelfPowered;
  to.RemoteWakeup = from.RemoteWakeup;
  to.Rev4 = from.Rev4;
  to.IsoIn = from.IsoIn;
  to.IsoOut = from.IsoOut;
  to.PullDownEnable = from.PullDownEnable;
  to.SerNumEnable = from.SerNumEnable;
  to.USBVersionEnable = from.USBVersionEnable;
  to.USBVersion = from.USBVersion;
  to.Rev5 = from.Rev5;
  to.IsoInA = from.IsoInA;
  to.IsoInB = from.IsoInB;
  to.IsoOutA = from.IsoOutA;
  to.IsoOutB = from.IsoOutB;
  to.PullDownEnable5 = from.PullDownEnable5;
  to.SerNumEnable5 = from.SerNumEnable5;
  to.USBVersionEnable5 = from.USBVersionEnable5;
  to.USBVersion5 = from.USBVersion5;
  to.AIsHighCurrent = from.AIsHighCurrent;
  to.BIsHighCurrent = from.BIsHighCurrent;
  to.IFAIsFifo = from.IFAIsFifo;
  to.IFAIsFifoTar = from.IFAIsFifoTar;
  to.IFAIsFastSer = from.IFAIsFastSer;
  to.AIsVCP = from.AIsVCP;
  to.IFBIsFifo = from.IFBIsFifo;
  to.IFBIsFifoTar = from.IFBIsFifoTar;
  to.IFBIsFastSer = from.IFBIsFastSer;
  to.BIsVCP = from.BIsVCP;
  to.UseExtOsc = from.UseExtOsc;
  to.HighDriveIOs = from.HighDriveIOs;
  to.EndpointSize = from.EndpointSize;
  to.PullDownEnableR = from.PullDownEnableR;
  to.SerNumEnableR = from.SerNumEnableR;
  to.InvertTXD = from.InvertTXD;
  to.InvertRXD = from.InvertRXD;
  to.InvertRTS = from.InvertRTS;
  to.InvertCTS = from.InvertCTS;
  to.InvertDTR = from.InvertDTR;
  to.InvertDSR = from.InvertDSR;
  to.InvertDCD = from.InvertDCD;
  to.InvertRI = from.InvertRI;
  to.Cbus0 = from.Cbus0;
  to.Cbus1 = from.Cbus1;
  to.Cbus2 = from.Cbus2;
  to.Cbus3 = from.Cbus3;
  to.Cbus4 = from.Cbus4;
  to.RIsD2XX = from.RIsD2XX;
}

// A library may fill fields of a newer structure version than the one asked for; the structure
// sits at the start of a larger zeroed block so that such writes land in memory we own.
template <typename Layout>
struct alignas(8) TGuardedLayout {
  Layout data{};
  std::array<uint8_t, 1024> spare{};
};

}  // namespace

bool LoadD2XX() {
  TBinding& binding = Binding();
  if (binding.loaded)
    return true;
  const char* named = std::getenv("TETHRA_D2XX_LIBRARY");
  const char* path = named != nullptr && *named != '\0' ? named : "libftd2xx.so";
  void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    return false;
  TD2XXFunctions functions;
  if (!BindAll(library, functions)) {
    ::dlclose(library);
    return false;
  }
  binding.library = library;
  binding.functions = functions;
  binding.version = 0;
  binding.loaded = true;
  return true;
}

bool D2XXLoaded() {
  return Binding().loaded;
}

void UnloadD2XX() {
  TBinding& binding = Binding();
  if (binding.library != nullptr)
    ::dlclose(binding.library);
  binding = TBinding{};
}

const TD2XXFunctions& D2XX() {
  return Binding().functions;
}

uint32_t D2XXLibraryVersion() {
  TBinding& binding = Binding();
  if (binding.version == 0 && binding.loaded && binding.functions.GetLibraryVersion != nullptr) {
    DWORD version = 0;
    if (binding.functions.GetLibraryVersion(&version) == FT_OK)
      binding.version = version;
  }
  return binding.version;
}

bool IsOldD2XXLibrary(uint32_t version) {
  return version < kFirstSignatureLayoutVersion;
}

std::string D2XXVersionText(uint32_t version) {
  char text[32];
  std::snprintf(text, sizeof text, "%x.%02x.%02x", (version >> 16) & 0xff, (version >> 8) & 0xff,
                version & 0xff);
  return text;
}

FT_STATUS ReadDeviceEEPROM(FT_HANDLE handle, TD2EepromInfo& info) {
  TEepromStrings strings;
  TGuardedLayout<FtProgramData> current;
  FtProgramData& data = current.data;
  data.Signature1 = 0;
  data.Signature2 = 0xFFFFFFFF;
  data.Manufacturer = strings.manufacturer.data();
  data.ManufacturerId = strings.manufacturerId.data();
  data.Description = strings.description.data();
  data.SerialNumber = strings.serialNumber.data();

  FT_STATUS status;
  if (IsOldD2XXLibrary(D2XXLibraryVersion())) {
    TGuardedLayout<FtProgramDataOld> old;
    ToOldLayout(data, old.data);
    status = D2XX().EE_Read(handle, &old.data);
    FromOldLayout(old.data, data);
  } else {
    status = D2XX().EE_Read(handle, &data);
  }
  info.vendorId = data.VendorId;
  info.productId = data.ProductId;
  info.structureVersion = data.Version;
  info.usbVersion = data.USBVersion;
  CopyStrings(strings, info);
  return status;
}

FT_STATUS GetDeviceDescription(int index) {
  std::array<char, kEepromStringRoom> buffer{};
  const FT_STATUS status =
      D2XX().ListDevicesByIndex(reinterpret_cast<void*>(static_cast<intptr_t>(index)),
                                buffer.data(), FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
  if (D2XXCallOk(status, "GetFTDeviceDescription"))
    DeviceDescription() = TextOf(buffer.data(), kDeviceDescriptionLength);
  return status;
}

const std::string& CurrentDeviceDescription() {
  return DeviceDescription();
}

std::string D2XXStatusText(FT_STATUS status) {
  static const char* const kTexts[] = {
      "Sucessful",         "Invalid Handle.",         "Device Not Found.",  "Device Not Opened.",
      "General IO Error.", "Insufficient Resources.", "Invalid Parameter.",
  };
  if (status < std::size(kTexts))
    return kTexts[status];
  return "ERROR CODE " + std::to_string(status);
}

void ReportD2XXError(const std::string& operationText, FT_STATUS status) {
  TLastError& last = LastError();
  last.code = status;
  last.text = D2XXStatusText(status);
  last.operation = operationText;
}

FT_STATUS LastD2XXErrorCode() {
  return LastError().code;
}

const std::string& LastD2XXErrorText() {
  return LastError().text;
}

const std::string& LastD2XXErrorOperation() {
  return LastError().operation;
}

bool D2XXCallOk(FT_STATUS status, const std::string& operationText) {
  if (status == FT_OK)
    return true;
  ReportD2XXError(operationText, status);
  return false;
}

void SetD2LineWriter(TD2LineWriter writer) {
  LineWriter() = writer;
}

void LogD2Line(const std::string& line) {
  if (LineWriter() != nullptr)
    LineWriter()(line);
}

}  // namespace tethra
