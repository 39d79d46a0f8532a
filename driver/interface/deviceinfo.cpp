#include "driver/interface/deviceinfo.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/hextext.h"
#include "driver/interface/shorttext.h"
#include "driver/link/D2XXUnit.h"

namespace tethra {

namespace {

using namespace d2xx;

constexpr uint16_t kFtdiVendor = 0x0403;

// Product IDs whose devices are kept only with one of the unit descriptions below.
constexpr std::array<uint16_t, 4> kNamedProducts = {0xF9D0, 0xF9D1, 0xF9D2, 0xF9D4};
constexpr std::array<const char*, 5> kUnitDescriptions = {"VYX Wren-40", "VYX Wren", "VYX Wren-64",
                                                          "VYX HAWK", "VYX FERRY"};
constexpr uint16_t kAnyDescriptionProduct = 0xF9D3;
constexpr uint16_t kAnyVendorProduct = 0xF9D5;
constexpr uint16_t kOtherVendor = 0x1C63;
constexpr uint16_t kOtherVendorProduct = 0x4440;

constexpr uint16_t kWrenProducts[] = {0xF9D1, 0xF9D0};
constexpr uint16_t kHawkProduct = 0xF9D2;

void LogDeviceInfo(const std::string& line) {
  LogD2Line("D2COMM " + line);
}

// FT_ListDevices by index for one text (serial number or description).
FT_STATUS ListText(int index, DWORD what, std::string& text) {
  std::array<char, kEepromStringRoom> buffer{};
  const FT_STATUS status =
      D2XX().ListDevicesByIndex(reinterpret_cast<void*>(static_cast<uintptr_t>(index)),
                                buffer.data(), FT_LIST_BY_INDEX | what);
  buffer.back() = '\0';
  text = std::string(buffer.data()).substr(0, kShortTextMax);
  return status;
}

FT_STATUS CountDevices(DWORD& count) {
  count = 0;
  return D2XX().ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
}

void SetText(uint8_t* shortText, const std::string& text) {
  WriteShortText(shortText, kShortTextMax, text);
}

// The single-device check of DBG_WREN_CHECK and DBG_HAWK_CHECK.
template <typename IsWanted>
bool SingleDeviceCheck(const char* enter, const char* leave, IsWanted isWanted) {
  LogD2Line(enter);
  if (!D2XXLoaded())
    return false;
  DWORD count = 0;
  const bool queried = CountDevices(count) == FT_OK;
  bool result = queried;
  LogD2Line("FT_GetNumDevices: Found: " + std::to_string(count));
  FT_HANDLE handle = nullptr;
  if (queried && count == 1 && D2XX().Open(0, &handle) == FT_OK) {
    TD2EepromInfo info;
    ReadDeviceEEPROM(handle, info);
    LogD2Line("Read: " + info.manufacturer + " ID: " + info.manufacturerId +
              " DESC: " + info.description + " SN: " + info.serialNumber);
    result = isWanted(info.vendorId, info.productId);
    D2XX().Close(handle);
  }
  LogD2Line(leave);
  return result;
}

}  // namespace

bool IsAcceptedDevice(uint16_t vendorId, uint16_t productId, const std::string& description) {
  if (description.empty())
    return true;
  if (productId == kAnyVendorProduct)
    return true;
  if (vendorId == kOtherVendor)
    return productId == kOtherVendorProduct;
  if (vendorId != kFtdiVendor)
    return false;
  if (productId == kAnyDescriptionProduct)
    return true;
  return std::find(kNamedProducts.begin(), kNamedProducts.end(), productId) !=
             kNamedProducts.end() &&
         std::find(kUnitDescriptions.begin(), kUnitDescriptions.end(), description) !=
             kUnitDescriptions.end();
}

bool GetDeviceInfo(std::vector<TethraDeviceRecord>& devices) {
  devices.clear();
  LogDeviceInfo("D2xxUnit.GetLibraryVersion = " + D2XXVersionText(D2XXLibraryVersion()));
  LogDeviceInfo("DBG_GET_DEVICE_INFO: Enter ");
  if (!D2XXLoaded())
    return false;
  DWORD count = 0;
  FT_STATUS status = CountDevices(count);
  LogDeviceInfo("Num Devices Found: " + std::to_string(count));
  if (status != FT_OK)
    return false;
  // The caller's list has room for this many; further devices are not listed.
  const int listed = static_cast<int>(std::min<DWORD>(count, TETHRA_MAX_DEVICES));
  for (int i = 0; i < listed; ++i) {
    std::string serial, description;
    status = ListText(i, FT_OPEN_BY_SERIAL_NUMBER, serial);
    if (status == FT_OK)
      status = ListText(i, FT_OPEN_BY_DESCRIPTION, description);
    FT_HANDLE handle = nullptr;
    status = D2XX().Open(i, &handle);
    if (status != FT_OK)
      continue;  // held by another program: not listed
    TD2EepromInfo info;
    status = ReadDeviceEEPROM(handle, info);
    LogDeviceInfo("Read: " + std::to_string(i) + " " + info.manufacturer +
                  " ID: " + info.manufacturerId + " DESC: " + info.description +
                  " SN: " + info.serialNumber + " Vendor ID: " + UpperHex(info.vendorId, 4) +
                  " Product ID: " + UpperHex(info.productId, 4) + " Version Info: " +
                  UpperHex(info.structureVersion & 0xFFFF, 4) + "-" + UpperHex(info.usbVersion, 4));
    if (IsAcceptedDevice(info.vendorId, info.productId, info.description) && !description.empty()) {
      TethraDeviceRecord record{};
      SetText(record.description, description);
      SetText(record.serialNumber, serial);
      record.deviceIndex = static_cast<uint32_t>(i);
      devices.push_back(record);
    }
    status = D2XX().Close(handle);
  }
  LogDeviceInfo("DBG_GET_DEVICE_INFO: Leave  Valid devices = " + std::to_string(devices.size()));
  return status == FT_OK;
}

bool WrenCheck() {
  return SingleDeviceCheck(
      "DBG_WREN_CHECK: ENTER", "DBG_WREN_CHECK: LEAVE", [](uint16_t vendor, uint16_t product) {
        return vendor == kFtdiVendor &&
               std::find(std::begin(kWrenProducts), std::end(kWrenProducts), product) !=
                   std::end(kWrenProducts);
      });
}

bool HawkCheck() {
  return SingleDeviceCheck("DBG_HAWK_CHECK: Enter", "DBG_HAWK_CHECK: Leave",
                           [](uint16_t vendor, uint16_t product) {
                             return vendor == kFtdiVendor && product == kHawkProduct;
                           });
}

}  // namespace tethra
