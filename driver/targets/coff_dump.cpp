#include "driver/targets/coff_dump.h"

#include <algorithm>

namespace tethra {
namespace {

// Sections without file contents (s_scnptr 0) read as zeros. They describe target memories, so
// all of them together never come near this; a file claiming more is malformed.
constexpr uint64_t kMaxZeroFilledBytes = 16 * 1024 * 1024;

template <typename Record, typename Decode>
std::vector<Record> DecodeAll(const std::vector<uint8_t>& bytes, Decode decode) {
  std::vector<Record> records;
  records.reserve(bytes.size() / Record::kSize);
  for (size_t at = 0; at + Record::kSize <= bytes.size(); at += Record::kSize) {
    records.push_back(decode(bytes.data() + at));
  }
  return records;
}

}  // namespace

void TCoff::Reset() {
  TCoffBase::Reset();
  strings_.clear();
  symbols_.clear();
  sections_.clear();
  extension_.reset();
  zeroFilled_ = 0;
}

void TCoff::ReadBody(const TCoffSource& source) {
  ReadStringTable(source);
  ReadSymbols(source);
  ReadSections(source);
  if (extension_ && extension_->ExtHeaderOffset != -1) {
    ReadExtendedHeader(source);
  }
}

void TCoff::ReadStringTable(const TCoffSource& source) {
  uint64_t tableOffset =
      FileHeader().f_symptr + static_cast<uint64_t>(TCoffSymbolEntry::kSize) * FileHeader().f_nsyms;
  std::vector<uint8_t> lengthBytes =
      ReadAt(source, tableOffset, 4, " could not read string table length.");
  uint32_t length = static_cast<uint32_t>(lengthBytes[0]) | lengthBytes[1] << 8 |
                    lengthBytes[2] << 16 | static_cast<uint32_t>(lengthBytes[3]) << 24;
  // The length counts its own four bytes.
  if (length < 4) {
    Fail(" could not read string table.");
  }
  std::vector<uint8_t> table =
      ReadAt(source, tableOffset + 4, length - 4, " could not read string table.");
  size_t start = 0;
  while (start < table.size()) {
    auto end = std::find(table.begin() + static_cast<ptrdiff_t>(start), table.end(), 0);
    size_t stop = static_cast<size_t>(end - table.begin());
    strings_.push_back(
        TCoffStringEntry{static_cast<uint32_t>(start + 4),
                         std::string(table.begin() + static_cast<ptrdiff_t>(start), end)});
    start = stop + 1;
  }
}

std::string TCoff::StringAt(uint32_t offset) const {
  // The entries are in table order, so their offsets ascend.
  auto found = std::lower_bound(
      strings_.begin(), strings_.end(), offset,
      [](const TCoffStringEntry& entry, uint32_t wanted) { return entry.Offset < wanted; });
  if (found == strings_.end() || found->Offset != offset) {
    return "Wrong reference to symbol table:" + std::to_string(offset);
  }
  return found->Text;
}

std::string TCoff::SymbolName(const TCoffSymbolEntry& entry) const {
  return entry.IsStringReference() ? StringAt(entry.StringOffset()) : entry.InlineName();
}

std::string TCoff::SectionName(const TCoffSectionHeader& header) const {
  const auto& name = header.s_name;
  if (!name[0] && !name[1] && !name[2] && !name[3]) {
    auto byte = [&name](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(name[i])); };
    return StringAt(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
  }
  return tethra::SectionName(header);
}

void TCoff::ReadSymbols(const TCoffSource& source) {
  const uint32_t count = FileHeader().f_nsyms;
  std::vector<uint8_t> table =
      ReadAt(source, FileHeader().f_symptr, static_cast<uint64_t>(TCoffSymbolEntry::kSize) * count,
             " could not read symbol table.");
  for (uint32_t index = 0; index < count;) {
    const uint8_t* at = table.data() + static_cast<size_t>(index) * TCoffSymbolEntry::kSize;
    TCoffSymbol symbol{DecodeSymbolEntry(at), {}};
    ++index;
    if (symbol.Entry.n_numaux > count - index) {
      Fail(" could not read symbol table.");
    }
    for (int aux = 0; aux < symbol.Entry.n_numaux; ++aux, ++index) {
      const uint8_t* auxAt = table.data() + static_cast<size_t>(index) * TCoffSymbolEntry::kSize;
      TCoffAuxEntry entry;
      std::copy_n(auxAt, entry.size(), entry.begin());
      symbol.Aux.push_back(entry);
    }
    ApplyVendorSymbol(symbol.Entry);
    symbols_.push_back(std::move(symbol));
  }
}

void TCoff::ApplyVendorSymbol(const TCoffSymbolEntry& entry) {
  std::string name = SymbolName(entry);
  if (!name.starts_with(".vyx")) {
    return;
  }
  auto value = static_cast<int32_t>(entry.n_value);
  auto extension = [this]() -> TCoffExt& {
    if (!extension_) {
      extension_.emplace();
    }
    return *extension_;
  };
  if (name == ".vyxptr") {
    extension().PointerSize = value;
  } else if (name == ".vyxext") {
    extension().ExtHeaderOffset = value;
  } else if (name == ".vyxcase") {
    extension().CaseSensitive = value == 1;
  } else if (name == ".vyx_short") {
    extension().ShortBits = value;
  } else if (name == ".vyx_int") {
    extension().IntBits = value;
  } else if (name == ".vyx_long") {
    extension().LongBits = value;
  } else if (name == ".vyx_family") {
    extension().Family = value;
  }
}

void TCoff::ReadSections(const TCoffSource& source) {
  const uint16_t count = FileHeader().f_nscns;
  std::vector<uint8_t> headers = ReadAt(
      source, TCoffFileHeader::kSize + static_cast<uint64_t>(FileHeader().f_opthdr),
      static_cast<uint64_t>(TCoffSectionHeader::kSize) * count, " could not read section headers.");
  for (const TCoffSectionHeader& header :
       DecodeAll<TCoffSectionHeader>(headers, DecodeSectionHeader)) {
    TCoffSection section{header, {}, {}, {}};
    ReadSectionTables(source, section);
    sections_.push_back(std::move(section));
  }
}

void TCoff::ReadSectionTables(const TCoffSource& source, TCoffSection& section) {
  const TCoffSectionHeader& header = section.Header;
  if (header.s_scnptr == 0) {
    zeroFilled_ += header.s_size;
    if (zeroFilled_ > kMaxZeroFilledBytes) {
      Fail(" could not read raw data.");
    }
    section.Data.assign(header.s_size, 0);
  } else {
    section.Data = ReadAt(source, header.s_scnptr, header.s_size, " could not read raw data.");
  }
  if (header.s_nlnno > 0) {
    section.LineNumbers = DecodeAll<TCoffLineNumber>(
        ReadAt(source, header.s_lnnoptr,
               static_cast<uint64_t>(TCoffLineNumber::kSize) * header.s_nlnno,
               " could not read line numbers."),
        DecodeLineNumber);
  }
  if (header.s_nreloc > 0) {
    section.Relocations = DecodeAll<TCoffRelocation>(
        ReadAt(source, header.s_relptr,
               static_cast<uint64_t>(TCoffRelocation::kSize) * header.s_nreloc,
               " could not read relocation entries."),
        DecodeRelocation);
  }
}

void TCoff::ReadExtendedHeader(const TCoffSource& source) {
  TCoffExt& extension = *extension_;
  extension.Header =
      DecodeExtHeader(ReadAt(source, static_cast<uint32_t>(extension.ExtHeaderOffset),
                             TCoffExtHeader::kSize, " couldn't read VYX Extended file header.")
                          .data());
  if (extension.Header.magic != kCoffExtMagic) {
    Fail(" doesn't appear to be a valid VYX Extended COFF.");
  }
  extension.HeaderRead = true;
  const TCoffExtHeader& header = extension.Header;
  if (!(header.f_flags & kCoffExtNoListLines)) {
    extension.ListLines = DecodeAll<TCoffListLine>(
        ReadAt(source, header.f_lstlnnoptr,
               static_cast<uint64_t>(TCoffListLine::kSize) * header.f_nlstlnno,
               " couldn't read VYX Extended list line information."),
        DecodeListLine);
    extension.ListFileName = StringAt(header.f_offslstfile);
  }
  if (!(header.f_flags & kCoffExtNoFunctionInfo)) {
    extension.Functions = DecodeAll<TCoffFunctionInfo>(
        ReadAt(source, header.f_fninfoptr,
               static_cast<uint64_t>(TCoffFunctionInfo::kSize) * header.f_nfninfo,
               " couldn't read VYX function information."),
        DecodeFunctionInfo);
  }
}

const TCoffSection& TCoff::Section(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= sections_.size()) {
    throw TCoffError("Error: Section #" + std::to_string(index) + " is out of range");
  }
  return sections_[static_cast<size_t>(index)];
}

int TCoff2::ChipFamily() const {
  return ChipFound() ? ChipRecord().Family() : -1;
}

}  // namespace tethra
