// The two file loaders (HEX, COFF), the registry that picks one by file extension, and the direct
// HEX load used for the ICD's own firmware files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/targets/fileloaderbase.h"

namespace tethra {

class TVirtualChip;

// Section flag of the contents that belong in a target image (code or initialised data).
inline constexpr uint32_t kCoffLoadedSection = 0x20;

class THexFileLoader : public TFileLoaderBase {
 public:
  using TFileLoaderBase::TFileLoaderBase;
  // Clears the image and files every block of the file into it; a refused block is left out. A
  // malformed file stops the load with "Bad file format or checksum", keeping what was accepted.
  void LoadInto(TVirtualChip& target, std::string& error) override;
  void AddExtensions(std::vector<std::string>& list) const override;
  std::shared_ptr<IFileLoader> CreateFor() const override;
};

class TCoffFileLoader : public TFileLoaderBase {
 public:
  using TFileLoaderBase::TFileLoaderBase;
  // Files every section with contents as one block at its physical address (doubled for the
  // 12-bit, 14-bit and 16-bit families, whose COFF addresses count words; the 16-bit family's
  // padding bytes dropped).
  void LoadInto(TVirtualChip& target, std::string& error) override;
  void AddExtensions(std::vector<std::string>& list) const override;
  std::shared_ptr<IFileLoader> CreateFor() const override;
};

// The process-wide registry of file loaders. It registers the COFF loader and then the HEX loader
// when it is first used.
class TGetFileLoader {
 public:
  static TGetFileLoader& Instance();

  void Register(std::shared_ptr<IFileLoader> loader);
  // The first registered loader one of whose extensions is the file's (compared in upper case),
  // set to the file; null when none handles it.
  std::shared_ptr<IFileLoader> FindLoader(const std::string& fileName);

 private:
  TGetFileLoader();
  std::vector<std::shared_ptr<IFileLoader>> loaders_;
};

// Loads a HEX file without the registry, always in narrow mode and without address correction,
// with the HEX loader's messages. trailer receives the file's trailing comment.
void LoadHexDirect(TVirtualChip& target, const std::string& fileName, std::string& trailer,
                   std::string& error);

}  // namespace tethra
