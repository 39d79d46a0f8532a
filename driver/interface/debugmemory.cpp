#include "driver/interface/debugmemory.h"

#include <cstring>
#include <string>

#include "driver/interface/debugworker.h"
#include "driver/link/linkcheck.h"
#include "driver/targets/getpic.h"

namespace tethra {

namespace {

std::string BytesOf(const uint8_t* buffer, size_t count) {
  if (buffer == nullptr || count == 0)
    return {};
  return std::string(reinterpret_cast<const char*>(buffer), count);
}

void CopyOut(const std::string& bytes, uint8_t* buffer, size_t most) {
  if (buffer != nullptr)
    std::memcpy(buffer, bytes.data(), std::min(bytes.size(), most));
}

// The frame of the exports that reach memory either way: the link check and the current target,
// then the path DebugAccess selects; the debug path needs the debugging layer.
using PlainBody = std::function<bool(TFPIC& target)>;
bool RunMemoryExport(DriverSession& session, const char* name, const char* prefix, bool needsLayer,
                     const MsgRef& msg, const PlainBody& body) {
  const GuardedOperation operation{.name = name, .kind = IsDebugCapableKind};
  return RunGuarded(session, operation, msg, [&] {
    if (!LinkChecked(session, msg, texts::kCommunicationFailed))
      return false;
    TFPIC* target = TGetPic::Instance().CurrentTarget();
    if (target == nullptr) {
      msg.Write(texts::kNoTargetText);
      return false;
    }
    if (needsLayer && DebuggingLayerOf(target) == nullptr) {
      msg.Write(texts::kNoDebugSupportContact);
      return false;
    }
    return RunConverting(prefix, msg, [&] { return body(*target); });
  });
}

TDebugCapable& Layer(TFPIC& target) {
  return *DebuggingLayerOf(&target);
}

}  // namespace

bool ReadRam(DriverSession& session, uint16_t address, uint16_t count, uint8_t* buffer,
             const MsgRef& msg) {
  return RunDebugExport(session, {.name = "DBG_READ_RAM", .prefix = texts::kReadRamFailed}, msg,
                        [&](TDebugCapable& target) {
                          std::string bytes;
                          target.ReadDataMemory(address, count, bytes);
                          CopyOut(bytes, buffer, count);
                          return true;
                        });
}

bool WriteRam(DriverSession& session, uint16_t address, uint16_t count, const uint8_t* buffer,
              const MsgRef& msg) {
  const DebugExport exportInfo{
      .name = "DBG_WRITE_RAM", .lock = CommandLock::ReleaseOnly, .prefix = texts::kWriteRamFailed};
  return RunDebugExport(session, exportInfo, msg, [&](TDebugCapable& target) {
    target.WriteDataMemory(memdata{address, BytesOf(buffer, count), 0});
    return true;
  });
}

bool ValidRam(DriverSession& session, uint16_t address, uint16_t count, uint8_t* buffer,
              const MsgRef& msg) {
  return RunDebugExport(session, {.name = "DBG_VALID_RAM", .prefix = texts::kValidRamFailed}, msg,
                        [&](TDebugCapable& target) {
                          if (buffer == nullptr)
                            return true;
                          // The buffer is indexed by the address itself.
                          for (uint32_t a = address; a < uint32_t(address) + count; ++a) {
                            const TAliasList& map = target.Aliases;
                            const bool valid =
                                !map.IsZero(a) && (map.IsSaved(a) || map.PhysicalOf(a).has_value());
                            buffer[a] = valid ? 1 : 0;
                          }
                          return true;
                        });
}

bool ReadRom(DriverSession& session, const MemoryAccess& access, uint8_t* buffer,
             const MsgRef& msg) {
  return RunMemoryExport(
      session, "DBG_READ_ROM", texts::kDebugReadRomFailed, false, msg, [&](TFPIC& target) {
        // A debug-access read of program memory is not offered: the buffer
        // is left as it is.
        if (access.debugAccess)
          return true;
        std::string bytes;
        target.ReadProgram(int32_t(access.address), int32_t(2 * access.count), bytes);
        CopyOut(bytes, buffer, 2 * size_t(access.count));
        return true;
      });
}

bool WriteRom(DriverSession& session, const MemoryAccess& access, const uint8_t* buffer,
              const MsgRef& msg) {
  return RunMemoryExport(session, "DBG_WRITE_ROM", texts::kDebugWriteRomFailed, access.debugAccess,
                         msg, [&](TFPIC& target) {
                           if (access.debugAccess) {
                             Layer(target).WriteProgramWhileDebugging(memdata{
                                 int32_t(access.address), BytesOf(buffer, access.count), 0});
                             return true;
                           }
                           target.WriteProgramDirect(TProgress(), "",
                                                     BytesOf(buffer, 2 * size_t(access.count)),
                                                     int32_t(access.address));
                           return true;
                         });
}

bool ReadEepromExport(DriverSession& session, const MemoryAccess& access, uint8_t* buffer,
                      const MsgRef& msg) {
  return RunMemoryExport(
      session, "DBG_READ_EEPROM", texts::kDebugReadEepromFailed, access.debugAccess, msg,
      [&](TFPIC& target) {
        std::string bytes;
        if (access.debugAccess) {
          memdata block;
          Layer(target).ReadEepromWhileDebugging(access.address, access.count, block);
          bytes = block.Data;
        } else {
          target.ReadEeprom(int32_t(access.address), int32_t(access.count), bytes);
        }
        CopyOut(bytes, buffer, access.count);
        return true;
      });
}

bool WriteEepromExport(DriverSession& session, const MemoryAccess& access, const uint8_t* buffer,
                       const MsgRef& msg) {
  return RunMemoryExport(
      session, "DBG_WRITE_EEPROM", texts::kDebugWriteEepromFailed, access.debugAccess, msg,
      [&](TFPIC& target) {
        const std::string bytes = BytesOf(buffer, access.count);
        if (access.debugAccess)
          Layer(target).WriteEepromWhileDebugging(memdata{int32_t(access.address), bytes, 0});
        else
          target.WriteEepromDirect(TProgress(), "", bytes, int32_t(access.address));
        return true;
      });
}

bool ReadHardwareStack(DriverSession& session, uint16_t address, uint16_t count, uint8_t* buffer,
                       const MsgRef& msg) {
  return RunMemoryExport(session, "DBG_READ_HSTACK", texts::kModifyRomFailed, false, msg,
                         [&](TFPIC& target) {
                           std::string bytes;
                           target.ReadStack(address, count, bytes);
                           CopyOut(bytes, buffer, count);
                           return true;
                         });
}

bool WriteHardwareStack(DriverSession& session, uint16_t address, uint16_t count,
                        const uint8_t* buffer, const MsgRef& msg) {
  // The lock is registered under the stack's older name.
  return RunMemoryExport(session, "DBG_WRITE_STACK", texts::kModifyRomFailed, false, msg,
                         [&](TFPIC& target) {
                           target.WriteStack(address, BytesOf(buffer, count));
                           return true;
                         });
}

bool ReadByteStackExport(DriverSession& session, uint16_t* depth, uint8_t* buffer,
                         const MsgRef& msg) {
  const DebugExport exportInfo{.name = "DBG_READ_STACK",
                               .lock = CommandLock::None,
                               .prefix = texts::kReadStackFailed,
                               .noLayerText = texts::kNoDebugSupport};
  return RunDebugExport(session, exportInfo, msg, [&](TDebugCapable& target) {
    int32_t count = 0;
    std::string bytes;
    target.ReadByteStack(count, bytes);
    if (depth != nullptr)
      *depth = uint16_t(count);
    CopyOut(bytes, buffer, bytes.size());
    return true;
  });
}

bool SendTargetInput(DriverSession& session, uint8_t value, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_SEND_TARGET_INPUT",
                                   .lock = CommandLock::None,
                                   .requireLink = false,
                                   .kind = IsDebugCapableKind};
  return RunGuarded(session, operation, msg, [&] {
    TFPIC* current = TGetPic::Instance().CurrentTarget();
    if (current == nullptr) {
      msg.Write(texts::kNoTargetText);
      return false;
    }
    TDebugCapable* target = DebuggingLayerOf(current);
    if (target == nullptr) {
      msg.Write(texts::kNoDebugSupport);
      return false;
    }
    target->SendTargetInput(value);
    return true;
  });
}

bool SetTargetOutput(DriverSession& session, TethraOutputHandler handler) {
  if (!IsDebugCapableKind(session.Link.ConnectionState))
    return false;
  session.OutputHandler = handler;
  return RunConverting("", MsgRef(), [&] {
    // Kept for the targets detected later, and handed to the current one.
    TGetPic::Instance().SetStreamHandler(HostOutput(handler));
    return TGetPic::Instance().CurrentTarget() != nullptr;
  });
}

}  // namespace tethra
