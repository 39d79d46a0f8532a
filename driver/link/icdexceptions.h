// The ICD exception family: every failure of the link, the command sets and the target operations
// is raised as one of these and turned into a false result and a message at the exported boundary.
#pragma once

#include "common/exception.h"

namespace tethra {

TETHRA_EXCEPTION_CLASS(EICDException, Exception);
TETHRA_EXCEPTION_CLASS(EWrenException, EICDException);
TETHRA_EXCEPTION_CLASS(EWrenDriversNotFound, EWrenException);
TETHRA_EXCEPTION_CLASS(EICDVYXBadCommand, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXDifferentCommand, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXInvalidCheckSum, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXBadRsp, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXRS232LinkFailed, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXFirmwareNeedsReloading, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXNewFirmwareNeedsReloading, EICDException);
TETHRA_EXCEPTION_CLASS(ESlaveFirmFirmwareNeedsReloading, EICDVYXFirmwareNeedsReloading);
TETHRA_EXCEPTION_CLASS(EICDVYXLinkLevel, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXNoAck, EICDVYXLinkLevel);
TETHRA_EXCEPTION_CLASS(EICDVYXNoRsp, EICDVYXLinkLevel);
TETHRA_EXCEPTION_CLASS(EICDMCLinkLevel, EICDException);
TETHRA_EXCEPTION_CLASS(EICDMCNoRsp, EICDMCLinkLevel);
TETHRA_EXCEPTION_CLASS(EICDMCBadCommand, EICDException);
TETHRA_EXCEPTION_CLASS(EICDCannotChangeBaudRate, EICDException);
TETHRA_EXCEPTION_CLASS(EICDInvalidBaudRate, EICDException);
TETHRA_EXCEPTION_CLASS(EICDnoresponse, EICDException);
TETHRA_EXCEPTION_CLASS(EICDMemoryVerifyFailed, EICDException);
TETHRA_EXCEPTION_CLASS(EICDMemoryWriteFailed, EICDException);
TETHRA_EXCEPTION_CLASS(EICDMemoryReadFailed, EICDException);
TETHRA_EXCEPTION_CLASS(EICDDebuggerException, EICDException);
TETHRA_EXCEPTION_CLASS(EICDDebugNotHalted, EICDDebuggerException);
TETHRA_EXCEPTION_CLASS(EICDDebugNotReset, EICDDebuggerException);

}  // namespace tethra
