/*
 * Loads HEX and COFF files into a TVirtualChip and picks the loader for a file by its extension.
 * FindLoader upper-cases the extension, searches the registered loaders in registration order,
 * sets the file name on the matching registered instance and returns that shared instance. Each
 * LoadInto clears the image and LoadReport, hands every block to the target's AcceptBlock, fills
 * LoadReport, sets ImageName and calls AfterLoad. LoadHexDirect runs the same HEX path without the
 * registry and also returns the file's trailer.
 */
#include "driver/targets/fileloaders.h"

#include <cctype>
#include <exception>

#include "common/chiprecord.h"
#include "driver/link/texts.h"
#include "driver/targets/coff_dump.h"
#include "driver/targets/hexloader.h"
#include "driver/targets/virtualchip.h"

namespace tethra {
namespace {

std::string UpperCase(std::string text) {
  for (char& c : text) {
    // The cast through unsigned char keeps bytes above 0x7F out of toupper's negative, undefined
    // range.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// Returns false with error set when the file is malformed; the image keeps what was accepted.
bool LoadHexBlocks(THEXLoader& reader, TVirtualChip& target, bool wide, bool adjustAddresses,
                   std::string& error) {
  bool whole = true;
  try {
    memdata block;
    // Reading stops at the first failed read or at a block with no data, whichever comes first.
    while (reader.ReadBlock(wide, block) && !block.Data.empty()) {
      if (adjustAddresses) {
        target.AdjustLoadAddress(block);
      }
      target.AcceptBlock(block, &reader);
    }
  } catch (const std::exception&) {
    error = texts::kBadHexFile;
    whole = false;
  }
  // The record counts are copied even after an exception, so the report describes the part that
  // was read.
  target.LoadReport.DataRecords = reader.DataRecords;
  target.LoadReport.EndRecordSeen = reader.EndRecordSeen;
  return whole;
}

void LoadHex(TVirtualChip& target, const std::string& fileName, bool wide, bool adjustAddresses,
             std::string& error) {
  error.clear();
  THEXLoader reader;
  // An unopenable file returns before ClearImage, so the previous image and report stay as they
  // were.
  if (!reader.Open(fileName)) {
    error = texts::kCouldNotOpenFile + fileName;
    return;
  }
  target.ClearImage();
  target.LoadReport = {};
  // A malformed file leaves a cleared, partly filled image, with no ImageName set and no AfterLoad
  // call.
  if (!LoadHexBlocks(reader, target, wide, adjustAddresses, error)) {
    return;
  }
  target.ImageName = FileNameWithoutFolder(fileName);
  target.AfterLoad();
}

// The 16-bit family's COFF sections hold each instruction word in four bytes; the fourth is
// padding that is not part of the image.
std::string WithoutPaddingBytes(const std::vector<uint8_t>& bytes) {
  std::string kept;
  // Every fourth byte is dropped, so 8 bytes keep 6 (indices 3 and 7 go), which is what the
  // reserve anticipates.
  kept.reserve(bytes.size() - bytes.size() / 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 4 != 3) {
      kept.push_back(static_cast<char>(bytes[i]));
    }
  }
  return kept;
}

// gputils gives section addresses in instruction words on every family but the PIC18 (whose
// program memory is byte addressed): the 12-bit core's too, where a section at word 0x10 holds
// the bytes a HEX file puts at 0x20.
bool CoffAddressesCountWords(int family) {
  return family == kFamily12Bit || family == kFamily14Bit || family == kFamily14BitOther ||
         family == kFamily16Bit;
}

// COFF files have no end record: a file that reads is whole.
void FileCoffSections(const TCoff2& coff, TVirtualChip& target) {
  target.LoadReport.EndRecordSeen = true;
  int family = coff.ChipFamily();
  bool wordAddresses = CoffAddressesCountWords(family);
  for (size_t i = 0; i < coff.SectionCount(); ++i) {
    const TCoffSection& section = coff.Section(i);
    if (!(section.Header.s_flags & kCoffLoadedSection) || section.Header.s_size == 0) {
      continue;
    }
    memdata block;
    // The product is taken in unsigned arithmetic, then cast; for example, a 14-bit section at
    // s_paddr 0x10 is filed at 0x20, and a PIC18 section at 0x10 stays at 0x10.
    block.Address = static_cast<int32_t>(section.Header.s_paddr * (wordAddresses ? 2u : 1u));
    block.Data = family == kFamily16Bit ? WithoutPaddingBytes(section.Data)
                                        : std::string(section.Data.begin(), section.Data.end());
    ++target.LoadReport.DataRecords;
    // No HEX reader is passed, so a target cannot take HEX-only directive data from a COFF load.
    target.AcceptBlock(block, nullptr);
  }
}

}  // namespace

void THexFileLoader::LoadInto(TVirtualChip& target, std::string& error) {
  // HEX blocks from the registry are read at the target's own address width and always go through
  // AdjustLoadAddress.
  LoadHex(target, fileName_, target.WideAddressing, true, error);
}

void THexFileLoader::AddExtensions(std::vector<std::string>& list) const {
  list.push_back(".HEX");
  list.push_back(".OBJ");
}

std::shared_ptr<IFileLoader> THexFileLoader::CreateFor() const {
  // Gives an independent loader, unlike FindLoader, which hands back the shared registered
  // instance.
  return std::make_shared<THexFileLoader>(fileName_);
}

void TCoffFileLoader::LoadInto(TVirtualChip& target, std::string& error) {
  error.clear();
  TCoff2 coff;
  try {
    // A file that cannot be loaded fails before ClearImage and AfterLoad, leaving the target
    // untouched.
    coff.Load(fileName_);
  } catch (const std::exception&) {
    error = texts::kBadCoffFile + fileName_;
    return;
  }
  try {
    target.ClearImage();
    target.LoadReport = {};
    FileCoffSections(coff, target);
    target.ImageName = FileNameWithoutFolder(fileName_);
  } catch (const std::exception&) {
    // A failure while filing leaves a cleared, partial image without an ImageName, but AfterLoad
    // still runs, unlike the HEX path.
    error = texts::kBadCoffFile + fileName_;
  }
  target.AfterLoad();
}

void TCoffFileLoader::AddExtensions(std::vector<std::string>& list) const {
  list.push_back(".COF");
  list.push_back(".O");
  list.push_back(".OUT");
}

std::shared_ptr<IFileLoader> TCoffFileLoader::CreateFor() const {
  return std::make_shared<TCoffFileLoader>(fileName_);
}

TGetFileLoader::TGetFileLoader() {
  // Registration order is FindLoader's search order; the two extension lists do not overlap
  // because the comparison is exact.
  Register(std::make_shared<TCoffFileLoader>());
  Register(std::make_shared<THexFileLoader>());
}

TGetFileLoader& TGetFileLoader::Instance() {
  // A function-local static is built once, on first use, and that initialisation is thread-safe in
  // C++11 and later.
  static TGetFileLoader registry;
  return registry;
}

void TGetFileLoader::Register(std::shared_ptr<IFileLoader> loader) {
  loaders_.push_back(std::move(loader));
}

std::shared_ptr<IFileLoader> TGetFileLoader::FindLoader(const std::string& fileName) {
  // A name with no dot gives an empty extension, which no registered loader lists, so the result
  // is null.
  std::string extension = UpperCase(FileExtension(fileName));
  for (const std::shared_ptr<IFileLoader>& loader : loaders_) {
    std::vector<std::string> extensions;
    loader->AddExtensions(extensions);
    for (const std::string& handled : extensions) {
      if (handled == extension) {
        // The registered instance itself is changed and returned, so every holder of it now sees
        // this file name.
        loader->SetFileName(fileName);
        return loader;
      }
    }
  }
  return nullptr;
}

void LoadHexDirect(TVirtualChip& target, const std::string& fileName, std::string& trailer,
                   std::string& error) {
  LoadHex(target, fileName, false, false, error);
  // The trailer is read only after a load without error; otherwise it is emptied.
  trailer = error.empty() ? ReadHexTrailer(fileName) : std::string{};
}

}  // namespace tethra
