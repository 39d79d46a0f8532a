#include "tests/targets/coffbuilder.h"

#include <algorithm>

namespace tethra::testing {
namespace {

void Append16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  Append16(out, static_cast<uint16_t>(value));
  Append16(out, static_cast<uint16_t>(value >> 16));
}

class StringTable {
 public:
  uint32_t Add(const std::string& text) {
    for (const auto& [known, offset] : offsets_) {
      if (known == text) {
        return offset;
      }
    }
    uint32_t offset = static_cast<uint32_t>(bytes_.size() + 4);
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    offsets_.emplace_back(text, offset);
    return offset;
  }
  void AppendTo(std::vector<uint8_t>& out) const {
    Append32(out, static_cast<uint32_t>(bytes_.size() + 4));
    out.insert(out.end(), bytes_.begin(), bytes_.end());
  }
  size_t Size() const { return bytes_.size() + 4; }
  const std::vector<std::pair<std::string, uint32_t>>& Offsets() const { return offsets_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<std::string, uint32_t>> offsets_;
};

// Eight bytes of name: inline when it fits, else a string-table reference.
void AppendName(std::vector<uint8_t>& out, const std::string& name, StringTable& strings) {
  if (name.size() <= 8) {
    std::string padded = name;
    padded.resize(8, '\0');
    out.insert(out.end(), padded.begin(), padded.end());
  } else {
    Append32(out, 0);
    Append32(out, strings.Add(name));
  }
}

}  // namespace

void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  Put16(bytes, offset, static_cast<uint16_t>(value));
  Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

std::vector<uint8_t> CoffBuilder::Build(CoffLayout* layoutOut) const {
  CoffLayout layout;
  StringTable strings;
  const size_t optSize = optionalHeader ? TCoffOptHeader::kSize : 0;

  // Section contents first, to know every table's place.
  size_t position = TCoffFileHeader::kSize + optSize + TCoffSectionHeader::kSize * sections.size();
  std::vector<uint8_t> body;
  struct Placed {
    uint32_t scnptr, size, lnnoptr, relptr;
  };
  std::vector<Placed> placed;
  for (const CoffSectionSpec& section : sections) {
    Placed at{};
    if (section.zeroSize) {
      at.size = *section.zeroSize;
    } else {
      at.scnptr = static_cast<uint32_t>(position + body.size());
      at.size = static_cast<uint32_t>(section.data.size());
      body.insert(body.end(), section.data.begin(), section.data.end());
    }
    at.lnnoptr = static_cast<uint32_t>(position + body.size());
    for (uint16_t i = 0; i < section.lineNumbers; ++i) {
      Append32(body, 1);
      Append16(body, static_cast<uint16_t>(i + 1));
      Append32(body, i);
      Append16(body, 0);
      Append32(body, 0);
    }
    at.relptr = static_cast<uint32_t>(position + body.size());
    for (uint16_t i = 0; i < section.relocations; ++i) {
      Append32(body, i);
      Append32(body, 0);
      Append16(body, 0);
      Append16(body, 2);
    }
    placed.push_back(at);
  }
  layout.symbolTable = position + body.size();

  // Names longer than eight characters take their place in the string table in order.
  std::vector<uint8_t> header;
  std::vector<uint8_t> sectionHeaders;
  for (size_t i = 0; i < sections.size(); ++i) {
    AppendName(sectionHeaders, sections[i].name, strings);
    Append32(sectionHeaders, sections[i].paddr);
    Append32(sectionHeaders, sections[i].paddr);
    Append32(sectionHeaders, placed[i].size);
    Append32(sectionHeaders, placed[i].scnptr);
    Append32(sectionHeaders, sections[i].relocations ? placed[i].relptr : 0);
    Append32(sectionHeaders, sections[i].lineNumbers ? placed[i].lnnoptr : 0);
    Append16(sectionHeaders, sections[i].relocations);
    Append16(sectionHeaders, sections[i].lineNumbers);
    Append32(sectionHeaders, sections[i].flags);
  }
  uint32_t symbolEntries = 0;
  for (const CoffSymbolSpec& symbol : symbols) {
    symbolEntries += 1 + static_cast<uint32_t>(symbol.aux.size());
    if (symbol.name.size() > 8) {
      strings.Add(symbol.name);
    }
  }
  if (ext) {
    strings.Add(ext->listFile);
  }
  for (const std::string& text : extraStrings) {
    strings.Add(text);
  }
  layout.stringTable = layout.symbolTable + TCoffSymbolEntry::kSize * symbolEntries;
  layout.extHeader = layout.stringTable + strings.Size();

  std::vector<uint8_t> symbolTable;
  for (const CoffSymbolSpec& symbol : symbols) {
    AppendName(symbolTable, symbol.name, strings);
    Append32(symbolTable,
             symbol.valueIsExtOffset ? static_cast<uint32_t>(layout.extHeader) : symbol.value);
    Append16(symbolTable, static_cast<uint16_t>(symbol.section));
    Append16(symbolTable, 0);
    symbolTable.push_back(symbol.storageClass);
    symbolTable.push_back(static_cast<uint8_t>(symbol.aux.size()));
    for (const auto& aux : symbol.aux) {
      symbolTable.insert(symbolTable.end(), aux.begin(), aux.end());
    }
  }

  std::vector<uint8_t> extBytes;
  if (ext) {
    size_t linesAt = layout.extHeader + TCoffExtHeader::kSize;
    size_t functionsAt = linesAt + TCoffListLine::kSize * ext->listLines.size();
    Append16(extBytes, ext->magic);
    Append32(extBytes, strings.Add(ext->listFile));
    Append32(extBytes, static_cast<uint32_t>(linesAt));
    Append32(extBytes, static_cast<uint32_t>(ext->listLines.size()));
    Append32(extBytes, static_cast<uint32_t>(functionsAt));
    Append32(extBytes, static_cast<uint32_t>(ext->functions.size()));
    Append32(extBytes, ext->flags);
    for (const TCoffListLine& line : ext->listLines) {
      Append32(extBytes, line.line);
      Append32(extBytes, line.address);
    }
    for (const TCoffFunctionInfo& function : ext->functions) {
      Append32(extBytes, function.symbol);
      extBytes.push_back(function.type);
      Append32(extBytes, function.parent);
    }
  }

  std::vector<uint8_t> out;
  Append16(out, magic);
  Append16(out, static_cast<uint16_t>(sections.size()));
  Append32(out, 0x5F5E1000);
  Append32(out, static_cast<uint32_t>(layout.symbolTable));
  Append32(out, symbolEntries);
  Append16(out, static_cast<uint16_t>(optSize));
  Append16(out, 0);
  if (optionalHeader) {
    Append16(out, 0x5678);
    Append16(out, 1);
    Append32(out, procType);
    Append32(out, 14);
    Append32(out, 8);
  }
  layout.sectionHeaders = out.size();
  for (size_t i = 0; i < sections.size(); ++i) {
    layout.sectionHeader.push_back(out.size() + i * TCoffSectionHeader::kSize);
  }
  out.insert(out.end(), sectionHeaders.begin(), sectionHeaders.end());
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), symbolTable.begin(), symbolTable.end());
  strings.AppendTo(out);
  out.insert(out.end(), extBytes.begin(), extBytes.end());
  layout.stringOffsets = strings.Offsets();
  if (layoutOut) {
    *layoutOut = layout;
  }
  return out;
}

}  // namespace tethra::testing
