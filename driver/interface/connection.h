// The connection operations of the exported interface: the two establish calls, disconnect, ICD
// reset, the ICD tests and the communication test, the ICD information record and slot choice.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/identify.h"
#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "tethra.h"

namespace tethra {

// Opens the port the settings file names, identifies the ICD and brings it up. Takes the command
// lock as "DBG_ESTABLISH_COMMUNICATION" and releases it on every path.
bool EstablishCommunication(DriverSession& session, const std::string& settingsFile,
                            ConnectForm form, const MsgRef& msg);

bool Disconnect(DriverSession& session, const MsgRef& msg);
bool IcdReset(DriverSession& session, const MsgRef& msg);
bool TestIcd(DriverSession& session, const MsgRef& msg);
bool TestIcd1(DriverSession& session, uint8_t* firmwareText, int32_t capacity, const MsgRef& msg);
bool TestComm(DriverSession& session, int32_t portNumber, const MsgRef& msg);

bool GetIcdInfo(const DriverSession& session, TethraIcdInfo* info);
bool SetSlot(DriverSession& session, int32_t slot, const MsgRef& msg);

}  // namespace tethra
