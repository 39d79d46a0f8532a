// The vendor link protocol: checksummed packets over the ICD's device port, acknowledgements,
// retransmission, and the link exceptions. Every frame sent and every byte group received also
// goes to the communication log.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "driver/link/deviceport.h"
#include "driver/link/icdlink.h"

namespace tethra {

// Length byte L, code byte, L - 1 payload bytes; the checksum is the XOR of every data byte.
struct VYXPacket {
  std::string data;
  uint8_t checksum = 0;
};

using ResponseCodeSet = std::bitset<256>;

// The base response time-out of the protocol.
inline constexpr int kBaseResponseTimeoutMs = 2000;

inline constexpr uint8_t kFrameStart = 0x04;
inline constexpr uint8_t kFrameStartAlt = 0x03;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x05;
inline constexpr uint8_t kBareAck = 0x07;
inline constexpr uint8_t kUserStream = 0x08;
inline constexpr uint8_t kWrongModeCode = 0xFF;
inline constexpr uint8_t kButtonReportCode = 0xA0;

void MakePacket(VYXPacket& packet, uint8_t code, const std::string& payload);
uint8_t PacketChecksum(const VYXPacket& packet);
void SplitPacket(const VYXPacket& packet, uint8_t& code, std::string& payload);

// Sends a frame and waits for its acknowledgement, resending on NAK.
void SendPacket(IDevicePort& port, const VYXPacket& packet, int ackTimeoutMs = 1000);
// Receives and acknowledges one packet; false when nothing usable arrived.
bool ReceivePacket(IDevicePort& port, VYXPacket& packet, int timeoutMs);
// Watches a running target's link for a packet or a user-stream message.
bool PollPacket(IDevicePort& port, VYXPacket& packet, uint8_t& first, int timeoutMs);
void ExpectResponse(IDevicePort& port, uint8_t code, int timeoutMs, VYXPacket& packet);
void ExpectResponseIn(IDevicePort& port, const ResponseCodeSet& codes, int timeoutMs,
                      VYXPacket& packet);
// Sends a request and waits for the expected reply, retrying up to six times.
void Exchange(IDevicePort& port, const VYXPacket& request, uint8_t code, int timeoutMs,
              VYXPacket& reply);
void SendUserStreamByte(IDevicePort& port, uint8_t value);

// n bytes once they are all buffered, else empty after timeoutMs (nothing consumed).
std::string ReadBytes(IDevicePort& port, uint32_t count, int timeoutMs);
// Waits without spinning, calling the idle hook between short sleeps.
void WaitMs(int ms);

// The received-bytes record: every byte group ReadBytes returned since the last clear.
const std::string& ReceivedBytes();
void ClearReceivedBytes();

// Resynchronises a disturbed line (IDevicePort::Disturbed): waits until the unit has finished
// what it was still sending (a packet sent again, a late or duplicated reply), discards it, and
// marks the line undisturbed. Exchange does this before it sends on a disturbed line, so that a
// stale acknowledgement or reply is never taken for the answer to a new request.
void ResyncLink(IDevicePort& port);

// Builds the no-response exception, telling which bytes did arrive ("Data in buffer: ...").
[[noreturn]] void RaiseNoResponse(IDevicePort& port, const std::string& message);

// Hardware reset of the ICD through DTR; the unit then greets (see vyxgreeting.h).
void ResetICD(TIcdLink& link);

}  // namespace tethra
