// The chip database file (devices4.dat / devices4p.dat): lookups by name, by record number and by
// debug-information key, and enumeration of the chip records of a family set.
//
// TChipDatabase works on one file, which it reads whole and indexes at its first lookup; each
// later lookup only looks at the file's stamp (inode, size, times) and reads it again when that
// changed, so a database replaced on disk is seen by the next lookup. The free functions below
// act on the process-wide database that SetChipDatabase names, which is how the driver library
// and the control program use it.
//
// A missing or unopenable file answers "not found" (ForEachChip: "not stopped"); a file whose
// length is not a whole number of records, a read error, or a record-number name whose number is
// not a number raises EChipDatabaseError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/chipindex.h"
#include "common/chiprecord.h"
#include "common/exception.h"

namespace tethra {

TETHRA_EXCEPTION_CLASS(EChipDatabaseError, EInOutError);

// Decodes a database from its bytes; raises EChipDatabaseError when the size is not a whole
// number of records (the message names the source).
TChipDatabaseImage DecodeChipDatabase(const std::vector<uint8_t>& bytes, const std::string& source);

// The callback of ForEachChip: returns true to go on, false to stop.
using ChipVisitor = std::function<bool(const TChipRecord& record, void* context)>;

class TChipDatabase {
 public:
  TChipDatabase() = default;
  explicit TChipDatabase(std::string path) { SetPath(std::move(path)); }

  // Remembers the path and whether a directories.ini lies in the same folder (a developer
  // installation, which makes the test-only parts whose names start with T visible).
  void SetPath(std::string path);
  const std::string& Path() const { return path_; }
  bool DeveloperInstallation() const { return developer_; }

  // By name (exact, case-sensitive, first in file order), or by record number: "@#n" returns
  // record n when it is a chip or debug-information record, "##n" whatever its kind (n: the
  // decimal number in characters 3-7). Past the last record, the output's name becomes "@EOF"
  // and the result is false. A negative number finds nothing and leaves the output untouched.
  bool FindChipRecord(const std::string& name, TChipRecord& record);
  // The first 'I' record whose key byte equals key.
  bool FindDebugInfoRecord(uint8_t key, TChipRecord& record);
  // The first visible chip record of the set, in file order, whose device ID matches id.
  std::optional<TChipRecord> FindChipByDeviceId(uint16_t id, FamilySet families);
  // Calls visit for every visible chip record of the set, in file order, until it answers
  // false; the result is false exactly when a callback stopped the enumeration.
  bool ForEachChip(const ChipVisitor& visit, FamilySet families, void* context);
  // Clears names and fills it with the chip names of the set; the result is the list position
  // of the last record (of any kind) whose COFF processor ID is coffId, 0 if none. Raises
  // EChipDatabaseError when the file cannot be opened.
  int ListChipNames(std::vector<std::string>& names, FamilySet families, uint16_t coffId);

  // String n of the table read by the last open (empty before any open).
  std::string GetTableString(int n) const { return Strings().Get(n); }
  const TStringTable& Strings() const;

 private:
  // The file's records and indexes, read again when the file changed; nothing when it does not
  // exist or cannot be opened.
  std::shared_ptr<const TChipIndex> Open();

  std::string path_;
  bool developer_ = false;
  // Shared by the copies the enumeration makes; never changed once built.
  std::shared_ptr<const TChipIndex> index_;
};

// Reads a whole file; nothing when it does not exist or cannot be opened, EChipDatabaseError on
// a read error.
std::optional<std::vector<uint8_t>> ReadChipDatabaseFile(const std::string& path);

// The process-wide database of the library and the control program.
TChipDatabase& TheChipDatabase();
void SetChipDatabase(const std::string& path);
bool FindChipRecord(const std::string& name, TChipRecord& record);
std::optional<TChipRecord> FindChipByDeviceId(uint16_t deviceId, FamilySet families);
bool FindDebugInfoRecord(uint8_t key, TChipRecord& record);
bool ForEachChip(const ChipVisitor& visit, FamilySet families, void* context);
int ListChipNames(std::vector<std::string>& names, FamilySet families, uint16_t coffId);
std::string GetTableString(int n);
// On the string table that the process-wide database read at its last lookup or enumeration
// (look the chip up first).
uint8_t ConfigWordCount(const TChipRecord& record);
std::string DescribeConfigWord(const TChipRecord& record, int word, uint16_t value);
bool GetReservedBits(const TChipRecord& record, uint16_t& bits);
bool GetNoDebugBits(const TChipRecord& record, uint16_t& bits);

// Conveniences for other units (COFF reader, detection, simulator): the first visible chip of
// the set whose COFF processor ID, or device ID, matches.
std::optional<TChipRecord> FindChipByCoffId(TChipDatabase& database, uint16_t coffId,
                                            FamilySet families = kCoffReaderFamilies);
std::optional<TChipRecord> FindChipByDeviceId(TChipDatabase& database, uint16_t deviceId,
                                              FamilySet families = kAllFamilies);

}  // namespace tethra
