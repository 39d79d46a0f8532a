// The D2XX entry points over simulated units. Every device of $TETHRA_SIM_USB is a simulated unit
// served over RFC 2217; rate, data format, DTR, RTS, break and purges travel to it as COM-PORT-
// OPTION commands, so a unit cannot tell a USB link from a serial one. A unit whose server has
// gone away is an unplugged device: its handle's calls fail with FT_IO_ERROR until it is closed,
// and opening the same device again works as soon as its server is back.
//
// Two entry points of our own serve the tests: FTSIM_InjectStatus makes the next calls of an
// entry point fail with a given status, FTSIM_CallCount tells how often one was called.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/clock.h"
#include "platform/d2xxabi.h"
#include "platform/rfc2217device.h"
#include "sim/core/bridgelatency.h"
#include "sim/ftd2xx/simdevices.h"

#define FTSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace tethra::sim {
namespace {

using namespace d2xx;

// What FT_ListDevices copies for one device, terminating zero included.
constexpr size_t kListTextRoom = 64;
// The version this library reports unless $TETHRA_SIM_D2XX_VERSION says otherwise.
constexpr DWORD kDefaultLibraryVersion = 0x00030214;
constexpr ULONG kMaxBaudRate = 3000000;
// The latency timers the bridge takes.
constexpr UCHAR kLowestLatencyTimerMs = 2;

struct TSimHandle;

// Signals a host's event whenever bytes from the unit reach the handle's queue, as the D2XX
// library's reader does for FT_SetEventNotification, so that a host can block instead of asking
// the queue over and over. Made and destroyed without the library's lock held: its thread takes
// that lock to move the bytes into the queue.
class TRxNotifier {
 public:
  TRxNotifier(TSimHandle* handle, int socket, EVENT_HANDLE* event);
  ~TRxNotifier();
  TRxNotifier(const TRxNotifier&) = delete;
  TRxNotifier& operator=(const TRxNotifier&) = delete;

 private:
  void Run();
  void Signal();

  TSimHandle* handle_;
  int socket_;
  EVENT_HANDLE* event_;
  int stop_;
  std::thread thread_;
};

struct TSimHandle {
  TSimUsbDevice device;
  std::unique_ptr<TRfc2217Device> link;
  ULONG readTimeoutMs = 0;
  ULONG writeTimeoutMs = 0;
  UCHAR latencyTimerMs = kBridgeDefaultLatencyMs;
  std::unique_ptr<TRxNotifier> notifier;
};

struct TSimState {
  std::mutex mutex;
  std::set<TSimHandle*> handles;
  std::map<std::string, std::pair<FT_STATUS, uint32_t>> injected;
  std::map<std::string, uint32_t> calls;
};

// Not a static object: a host may close its devices while the process exits, after the
// destructors of this library's static objects have run. FreeStateAtUnload frees it instead.
TSimState& State() {
  static TSimState& state = *new TSimState;
  return state;
}

// Counts the call and hands out an injected status, if one is pending for this entry point.
bool TakeInjected(const char* entry, FT_STATUS& status) {
  TSimState& state = State();
  ++state.calls[entry];
  auto found = state.injected.find(entry);
  if (found == state.injected.end() || found->second.second == 0)
    return false;
  status = found->second.first;
  --found->second.second;
  return true;
}

TSimHandle* Lookup(FT_HANDLE handle) {
  auto* simHandle = static_cast<TSimHandle*>(handle);
  return State().handles.count(simHandle) != 0 ? simHandle : nullptr;
}

TRxNotifier::TRxNotifier(TSimHandle* handle, int socket, EVENT_HANDLE* event)
    : handle_(handle), socket_(socket), event_(event), stop_(eventfd(0, EFD_CLOEXEC)) {
  thread_ = std::thread([this] { Run(); });
}

TRxNotifier::~TRxNotifier() {
  const uint64_t one = 1;
  if (write(stop_, &one, sizeof one) != sizeof one)
    std::abort();  // the thread could never be stopped
  thread_.join();
  close(stop_);
}

void TRxNotifier::Run() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR)
      return;
    if (fds[1].revents != 0)
      return;
    bool arrived = false, gone = false;
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      if (Lookup(handle_) == nullptr)
        return;
      arrived = handle_->link->Pending() > 0;
      gone = !handle_->link->IsConnected();
    }
    if (arrived || gone)
      Signal();
    if (gone)
      return;  // a closed socket stays readable: nothing more will come
  }
}

void TRxNotifier::Signal() {
  pthread_mutex_lock(&event_->eMutex);
  event_->iVar = 1;
  pthread_cond_broadcast(&event_->eCondVar);
  pthread_mutex_unlock(&event_->eMutex);
}

bool IsOpenHere(const TSimUsbDevice& device) {
  return std::any_of(State().handles.begin(), State().handles.end(), [&](const TSimHandle* h) {
    return h->device.serialNumber == device.serialNumber &&
           h->device.description == device.description;
  });
}

FT_STATUS OpenDevice(const TSimUsbDevice& device, FT_HANDLE* handle) {
  if (handle == nullptr)
    return FT_INVALID_PARAMETER;
  if (device.busy || IsOpenHere(device))
    return FT_DEVICE_NOT_OPENED;
  std::unique_ptr<TRfc2217Device> link = TRfc2217Device::Open(device.url);
  if (!link)
    return FT_DEVICE_NOT_FOUND;  // nobody serves the unit: it is not plugged in
  auto* simHandle = new TSimHandle{.device = device, .link = std::move(link)};
  State().handles.insert(simHandle);
  *handle = simHandle;
  return FT_OK;
}

void CopyListText(const std::string& text, char* into) {
  const size_t length = std::min(text.size(), kListTextRoom - 1);
  std::memcpy(into, text.data(), length);
  into[length] = '\0';
}

// Runs body on the handle's unit under the library's lock, with call counting, injected
// statuses, handle checking and the unplugged-unit rule shared by every entry point.
template <typename Body>
FT_STATUS WithHandle(const char* entry, FT_HANDLE handle, Body body) {
  std::lock_guard<std::mutex> lock(State().mutex);
  FT_STATUS status;
  if (TakeInjected(entry, status))
    return status;
  TSimHandle* simHandle = Lookup(handle);
  if (simHandle == nullptr)
    return FT_INVALID_HANDLE;
  if (!simHandle->link->IsConnected())
    return FT_IO_ERROR;
  return body(*simHandle);
}

FT_STATUS Control(FT_HANDLE handle, const char* entry, uint8_t value) {
  return WithHandle(entry, handle, [&](TSimHandle& h) {
    return h.link->SetControl(value, false) ? FT_OK : FT_IO_ERROR;
  });
}

FT_STATUS ChangeRate(TSimHandle& h, ULONG baud) {
  if (baud == 0 || baud > kMaxBaudRate)
    return FT_INVALID_BAUD_RATE;
  return h.link->SetBaudRate(baud) ? FT_OK : FT_IO_ERROR;
}

// The rate a divisor of the 3 MHz base clock gives (0 and 1 are the chip's two fast rates).
ULONG RateOfDivisor(USHORT divisor) {
  const USHORT whole = divisor & 0x3fff;
  if (whole == 0)
    return 3000000;
  if (whole == 1)
    return 2000000;
  return 3000000 / whole;
}

// Runs when the library is unloaded, and at the very end of the process (after the host's own
// exit handlers): stops the reader threads of the handles still open and frees them and the
// state, so that a host which loads and unloads the library keeps nothing of it.
__attribute__((destructor)) void FreeStateAtUnload() {
  TSimState& state = State();
  std::set<TSimHandle*> handles;
  {
    std::unique_lock<std::mutex> lock(state.mutex, std::try_to_lock);
    if (!lock.owns_lock())
      return;  // a host thread is still inside an entry point as the process exits: leave it be
    handles.swap(state.handles);
  }
  for (TSimHandle* handle : handles) {
    handle->notifier.reset();  // stops and joins its thread
    delete handle;
  }
  delete &state;
}

}  // namespace
}  // namespace tethra::sim

using namespace tethra;
using namespace tethra::d2xx;
using namespace tethra::sim;

FTSIM_EXPORT void FTSIM_InjectStatus(const char* entry, FT_STATUS status, uint32_t times) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().injected[entry] = {status, times};
}

FTSIM_EXPORT uint32_t FTSIM_CallCount(const char* entry) {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().calls[entry];
}

FTSIM_EXPORT void FTSIM_ResetCounts() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().calls.clear();
  State().injected.clear();
}

FTSIM_EXPORT FT_STATUS FT_GetLibraryVersion(DWORD* version) {
  std::lock_guard<std::mutex> lock(State().mutex);
  FT_STATUS status;
  if (TakeInjected("FT_GetLibraryVersion", status))
    return status;
  if (version == nullptr)
    return FT_INVALID_PARAMETER;
  const char* text = std::getenv("TETHRA_SIM_D2XX_VERSION");
  *version = text != nullptr && *text != '\0' ? static_cast<DWORD>(std::strtoul(text, nullptr, 0))
                                              : kDefaultLibraryVersion;
  return FT_OK;
}

FTSIM_EXPORT FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags) {
  std::lock_guard<std::mutex> lock(State().mutex);
  FT_STATUS status;
  if (TakeInjected("FT_ListDevices", status))
    return status;
  const std::vector<TSimUsbDevice> devices = SimUsbDevicesFromEnvironment();
  if (flags & FT_LIST_NUMBER_ONLY) {
    if (arg1 == nullptr)
      return FT_INVALID_PARAMETER;
    *static_cast<DWORD*>(arg1) = static_cast<DWORD>(devices.size());
    return FT_OK;
  }
  const bool wantDescription = (flags & FT_OPEN_BY_DESCRIPTION) != 0;
  const auto textOf = [&](const TSimUsbDevice& d) {
    return wantDescription ? d.description : d.serialNumber;
  };
  if (flags & FT_LIST_BY_INDEX) {
    const auto index = static_cast<size_t>(reinterpret_cast<uintptr_t>(arg1));
    if (arg2 == nullptr)
      return FT_INVALID_PARAMETER;
    if (index >= devices.size())
      return FT_DEVICE_NOT_FOUND;
    CopyListText(textOf(devices[index]), static_cast<char*>(arg2));
    return FT_OK;
  }
  if (flags & FT_LIST_ALL) {
    if (arg1 == nullptr || arg2 == nullptr)
      return FT_INVALID_PARAMETER;
    auto** buffers = static_cast<char**>(arg1);
    for (size_t i = 0; i < devices.size(); ++i)
      CopyListText(textOf(devices[i]), buffers[i]);
    buffers[devices.size()] = nullptr;
    *static_cast<DWORD*>(arg2) = static_cast<DWORD>(devices.size());
    return FT_OK;
  }
  return FT_INVALID_PARAMETER;
}

FTSIM_EXPORT FT_STATUS FT_Open(int index, FT_HANDLE* handle) {
  std::lock_guard<std::mutex> lock(State().mutex);
  FT_STATUS status;
  if (TakeInjected("FT_Open", status))
    return status;
  const std::vector<TSimUsbDevice> devices = SimUsbDevicesFromEnvironment();
  if (index < 0 || static_cast<size_t>(index) >= devices.size())
    return FT_DEVICE_NOT_FOUND;
  return OpenDevice(devices[static_cast<size_t>(index)], handle);
}

FTSIM_EXPORT FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
  std::lock_guard<std::mutex> lock(State().mutex);
  FT_STATUS status;
  if (TakeInjected("FT_OpenEx", status))
    return status;
  if (arg == nullptr || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION))
    return FT_INVALID_PARAMETER;
  const std::string wanted = static_cast<const char*>(arg);
  for (const TSimUsbDevice& device : SimUsbDevicesFromEnvironment()) {
    const std::string& text =
        flags == FT_OPEN_BY_SERIAL_NUMBER ? device.serialNumber : device.description;
    if (text == wanted)
      return OpenDevice(device, handle);
  }
  return FT_DEVICE_NOT_FOUND;
}

FTSIM_EXPORT FT_STATUS FT_Close(FT_HANDLE handle) {
  std::unique_lock<std::mutex> lock(State().mutex);
  FT_STATUS status;
  if (TakeInjected("FT_Close", status))
    return status;
  TSimHandle* simHandle = Lookup(handle);
  if (simHandle == nullptr)
    return FT_INVALID_HANDLE;
  State().handles.erase(simHandle);
  lock.unlock();
  simHandle->notifier.reset();
  delete simHandle;
  return FT_OK;
}

FTSIM_EXPORT FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD mask, void* event) {
  std::unique_ptr<TRxNotifier> previous;
  std::unique_lock<std::mutex> lock(State().mutex);
  FT_STATUS status;
  if (TakeInjected("FT_SetEventNotification", status))
    return status;
  TSimHandle* simHandle = Lookup(handle);
  if (simHandle == nullptr)
    return FT_INVALID_HANDLE;
  if ((mask & FT_EVENT_RXCHAR) != 0 && event == nullptr)
    return FT_INVALID_PARAMETER;
  previous = std::move(simHandle->notifier);
  if ((mask & FT_EVENT_RXCHAR) != 0)
    simHandle->notifier = std::make_unique<TRxNotifier>(simHandle, simHandle->link->Descriptor(),
                                                        static_cast<EVENT_HANDLE*>(event));
  lock.unlock();
  previous.reset();  // its thread may be waiting for the lock
  return FT_OK;
}

FTSIM_EXPORT FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxQueue, DWORD* txQueue,
                                    DWORD* events) {
  return WithHandle("FT_GetStatus", handle, [&](TSimHandle& h) {
    // The connection check before this call took in what had arrived.
    const size_t pending = h.link->Buffered();
    if (rxQueue != nullptr)
      *rxQueue = static_cast<DWORD>(pending);
    if (txQueue != nullptr)
      *txQueue = 0;
    if (events != nullptr)
      *events = 0;
    return FT_OK;
  });
}

FTSIM_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* count) {
  return WithHandle("FT_GetQueueStatus", handle, [&](TSimHandle& h) {
    if (count == nullptr)
      return FT_INVALID_PARAMETER;
    *count = static_cast<DWORD>(h.link->Buffered());  // taken in by the connection check
    return FT_OK;
  });
}

FTSIM_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read) {
  return WithHandle("FT_Read", handle, [&](TSimHandle& h) {
    if (buffer == nullptr || read == nullptr)
      return FT_INVALID_PARAMETER;
    // Like the real library: wait for all count bytes, or until the read time-out (0 waits
    // without limit, here until the unit goes away).
    const int64_t deadline = MonotonicMs() + h.readTimeoutMs;
    while (h.link->Pending() < count && h.link->IsConnected()) {
      const int64_t left = h.readTimeoutMs == 0 ? 1000 : deadline - MonotonicMs();
      if (left <= 0)
        break;
      h.link->WaitReadable(static_cast<int>(std::min<int64_t>(left, 1000)));
    }
    *read = static_cast<DWORD>(h.link->Read(static_cast<uint8_t*>(buffer), count));
    return FT_OK;
  });
}

FTSIM_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD count, DWORD* written) {
  return WithHandle("FT_Write", handle, [&](TSimHandle& h) {
    if (buffer == nullptr || written == nullptr)
      return FT_INVALID_PARAMETER;
    *written = static_cast<DWORD>(h.link->Write(static_cast<const uint8_t*>(buffer), count));
    return *written == count ? FT_OK : FT_IO_ERROR;
  });
}

FTSIM_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baud) {
  return WithHandle("FT_SetBaudRate", handle, [&](TSimHandle& h) { return ChangeRate(h, baud); });
}

FTSIM_EXPORT FT_STATUS FT_SetDivisor(FT_HANDLE handle, USHORT divisor) {
  return WithHandle("FT_SetDivisor", handle,
                    [&](TSimHandle& h) { return ChangeRate(h, RateOfDivisor(divisor)); });
}

FTSIM_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                 UCHAR parity) {
  return WithHandle("FT_SetDataCharacteristics", handle, [&](TSimHandle& h) {
    if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
      return FT_INVALID_PARAMETER;
    const uint8_t stopSize = stopBits == FT_STOP_BITS_2 ? 2 : 1;
    return h.link->SetDataFormat(wordLength, static_cast<uint8_t>(parity + 1), stopSize)
               ? FT_OK
               : FT_IO_ERROR;
  });
}

FTSIM_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR, UCHAR) {
  return WithHandle("FT_SetFlowControl", handle, [&](TSimHandle& h) {
    uint8_t control;
    switch (mode) {
      case FT_FLOW_NONE:
        control = telnet::kControlNoFlowControl;
        break;
      case FT_FLOW_RTS_CTS:
        control = telnet::kControlHardwareFlow;
        break;
      case FT_FLOW_XON_XOFF:
        control = telnet::kControlXonXoff;
        break;
      case FT_FLOW_DTR_DSR:
        control = 19;  // DSR flow control
        break;
      default:
        return FT_INVALID_PARAMETER;
    }
    return h.link->SetControl(control, true) ? FT_OK : FT_IO_ERROR;
  });
}

FTSIM_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE handle) {
  return Control(handle, "FT_SetDtr", telnet::kControlDtrOn);
}

FTSIM_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE handle) {
  return Control(handle, "FT_ClrDtr", telnet::kControlDtrOff);
}

FTSIM_EXPORT FT_STATUS FT_SetRts(FT_HANDLE handle) {
  return Control(handle, "FT_SetRts", telnet::kControlRtsOn);
}

FTSIM_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE handle) {
  return Control(handle, "FT_ClrRts", telnet::kControlRtsOff);
}

FTSIM_EXPORT FT_STATUS FT_SetBreakOn(FT_HANDLE handle) {
  return Control(handle, "FT_SetBreakOn", telnet::kControlBreakOn);
}

FTSIM_EXPORT FT_STATUS FT_SetBreakOff(FT_HANDLE handle) {
  return Control(handle, "FT_SetBreakOff", telnet::kControlBreakOff);
}

FTSIM_EXPORT FT_STATUS FT_GetModemStatus(FT_HANDLE handle, ULONG* status) {
  return WithHandle("FT_GetModemStatus", handle, [&](TSimHandle& h) {
    if (status == nullptr)
      return FT_INVALID_PARAMETER;
    // Low byte: the modem lines, in the same bit positions as the COM-PORT-OPTION's.
    *status = h.link->ModemState() & 0xf0;
    return FT_OK;
  });
}

FTSIM_EXPORT FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
  return WithHandle("FT_Purge", handle, [&](TSimHandle& h) {
    if (mask == 0 || mask > (FT_PURGE_RX | FT_PURGE_TX))
      return FT_INVALID_PARAMETER;
    // Both D2XX and the COM-PORT-OPTION use 1 for received data and 2 for data to send.
    return h.link->Purge(static_cast<uint8_t>(mask)) ? FT_OK : FT_IO_ERROR;
  });
}

FTSIM_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
  return WithHandle("FT_SetTimeouts", handle, [&](TSimHandle& h) {
    h.readTimeoutMs = readMs;
    h.writeTimeoutMs = writeMs;
    return FT_OK;
  });
}

#ifdef FTSIM_WITHOUT_LATENCY_TIMER
// A library from before the latency-timer calls: declared only, so that the check below still
// holds the driver's binding to their type, and absent from the library.
FTSIM_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timerMs);
FTSIM_EXPORT FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, UCHAR* timerMs);
#else
// The unit behind the bridge learns the timer, as its answers wait in the bridge for it.
FTSIM_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timerMs) {
  return WithHandle("FT_SetLatencyTimer", handle, [&](TSimHandle& h) {
    if (timerMs < kLowestLatencyTimerMs)
      return FT_INVALID_PARAMETER;
    if (!h.link->SendSignature(LatencySignature(timerMs)))
      return FT_IO_ERROR;
    h.latencyTimerMs = timerMs;
    return FT_OK;
  });
}

FTSIM_EXPORT FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, UCHAR* timerMs) {
  return WithHandle("FT_GetLatencyTimer", handle, [&](TSimHandle& h) {
    if (timerMs == nullptr)
      return FT_INVALID_PARAMETER;
    *timerMs = h.latencyTimerMs;
    return FT_OK;
  });
}
#endif

FTSIM_EXPORT FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR, UCHAR, UCHAR, UCHAR) {
  return WithHandle("FT_SetChars", handle, [](TSimHandle&) { return FT_OK; });
}

FTSIM_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
  return WithHandle("FT_ResetDevice", handle, [](TSimHandle&) { return FT_OK; });
}

FTSIM_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE handle, void* data) {
  return WithHandle("FT_EE_Read", handle, [&](TSimHandle& h) {
    if (data == nullptr)
      return FT_INVALID_PARAMETER;
    const auto* signatures = static_cast<const DWORD*>(data);
    const bool current = signatures[0] == 0 && signatures[1] == 0xFFFFFFFF;
    const auto fill = [&](auto& fields) {
      fields.VendorId = h.device.vendorId;
      fields.ProductId = h.device.productId;
      const auto put = [](char* into, const std::string& text) {
        if (into != nullptr)
          std::strcpy(into, text.c_str());
      };
      put(fields.Manufacturer, "FTDI");
      put(fields.ManufacturerId, "FT");
      put(fields.Description, h.device.description);
      put(fields.SerialNumber, h.device.serialNumber);
      fields.MaxPower = 90;
      fields.SerNumEnable = 1;
      fields.USBVersionEnable = 1;
      fields.USBVersion = 0x0200;
    };
    if (current)
      fill(*static_cast<FtProgramData*>(data));
    else
      fill(*static_cast<FtProgramDataOld*>(data));
    return FT_OK;
  });
}

FTSIM_EXPORT FT_STATUS FT_EE_Program(FT_HANDLE handle, void*) {
  // Simulated units keep the EEPROM their list entry gives them.
  return WithHandle("FT_EE_Program", handle, [](TSimHandle&) { return FT_NOT_SUPPORTED; });
}

// Every entry point the driver binds is defined here with the very type the binding calls it by.
#define FTSIM_CHECK_ENTRY(member, symbol, need, Function) \
  static_assert(std::is_same_v<decltype(&symbol), EntryPoint<Function>>, #symbol);
TETHRA_D2XX_ENTRY_POINTS(FTSIM_CHECK_ENTRY)
#undef FTSIM_CHECK_ENTRY
