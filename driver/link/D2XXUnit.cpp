#include "driver/link/D2XXUnit.h"

#include <array>
#include <cstring>

namespace tethra {

using namespace d2xx;

namespace {

std::string& DeviceDescription() {
  static std::string description;
  return description;
}

TD2LineWriter& LineWriter() {
  static TD2LineWriter writer = nullptr;
  return writer;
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

// A library may fill fields of a newer structure version than the one asked for; the structure
// sits at the start of a larger zeroed block so that such writes land in memory we own.
template <typename Layout>
struct alignas(8) TGuardedLayout {
  Layout data{};
  std::array<uint8_t, 1024> spare{};
};

}  // namespace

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
    CopyProgramDataFields(data, old.data);
    status = D2XX().EE_Read(handle, &old.data);
    CopyProgramDataFields(old.data, data);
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

void SetD2LineWriter(TD2LineWriter writer) {
  LineWriter() = writer;
}

void LogD2Line(const std::string& line) {
  if (LineWriter() != nullptr)
    LineWriter()(line);
}

}  // namespace tethra
