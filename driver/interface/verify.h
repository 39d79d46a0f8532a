// The verify workers: comparing the target with a HEX or COFF file, and handing out the
// verification report that the verifying flows leave behind.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"

namespace tethra {

// True means the verify ran; its findings are in the verification results.
bool VerifyHexFile(DriverSession& session, const std::string& fileName, const TProgress& progress,
                   const MsgRef& msg);
// A null buffer asks for the size only and keeps the report; a report handed out is cleared.
bool GetVerificationResults(DriverSession& session, char* buffer, int32_t bufferSize,
                            int32_t* needed, uint8_t* text);

}  // namespace tethra
