// The export side of the raw link-level commands: the command lock, the one processor of the
// library (made on first use, kept until the library unloads), and the result text.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

// Needs no established link: the raw commands can open a port of their own.
bool SendLLCommand(DriverSession& session, uint8_t code, const std::string& data,
                   uint8_t* replyText, int32_t replyTextCapacity, const MsgRef& msg);

// Frees the processor and the port it holds set aside (at unload).
void ReleaseLLProcessor();

}  // namespace tethra
