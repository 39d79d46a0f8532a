// The fixed texts of the main window and the connection dialog that tell the user what went
// wrong beyond the library's own message: the help that cannot be shown, the ports in use, and
// a unit that stopped answering.
#pragma once

namespace probectl::maintexts {

// Followed by the help's file name.
inline constexpr char kHelpMissing[] = "The help is not installed. It belongs in this file: ";
// Followed by the help's file name.
inline constexpr char kHelpNoBrowser[] =
    "The help could not be opened: no web browser is set up for this desktop. Open this file in "
    "a web browser: ";
// After a failure, when the unit no longer answers at all; followed by a blank line and the
// library's own message.
inline constexpr char kIcdStoppedAnswering[] =
    "The ICD stopped answering. Check that it is powered and that its cable is plugged in at "
    "both ends, then press Configure Port to connect again.";
// The status panel meanwhile.
inline constexpr char kNoIcd[] = "No ICD";
// A status note while the communication is checked.
inline constexpr char kCheckingComm[] = "Checking communication...";
// Under the connection dialog's list: followed by the ports it lacks because another program
// holds them, separated by ", ".
inline constexpr char kPortsInUse[] =
    "Not listed, as another program holds them (a second probectl, a terminal): ";
inline constexpr char kNoPorts[] =
    "No port found. Connect the ICD (USB) or check that a serial port exists and that you may "
    "open it.";

// The libraries' warnings about the file being downloaded (their texts begin so): shown whatever
// the switch of the CPU-mode warnings says, as a question of their own.
inline constexpr const char* kLibraryFileWarnings[] = {
    "The file holds no data: ", "The file ends without its end record: ",
    "The file holds data the chip has no memory for, first at file address "};
// Follows such a warning.
inline constexpr char kDownloadAnyway[] = "Do you want to download it anyway?";

}  // namespace probectl::maintexts
