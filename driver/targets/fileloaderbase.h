// The interface through which a target loads a file into its image, and the base of the loaders.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tethra {

class TVirtualChip;

class IFileLoader {
 public:
  virtual ~IFileLoader() = default;
  // Loads the loader's file into the target's image; error is empty on success.
  virtual void LoadInto(TVirtualChip& target, std::string& error) = 0;
  // Appends the extensions this loader handles, upper case with the dot.
  virtual void AddExtensions(std::vector<std::string>& list) const = 0;
  // A new loader of the same kind for the same file.
  virtual std::shared_ptr<IFileLoader> CreateFor() const = 0;
  virtual void SetFileName(const std::string& name) = 0;
  virtual std::string GetFileName() const = 0;
};

class TFileLoaderBase : public IFileLoader {
 public:
  explicit TFileLoaderBase(std::string fileName = {}) : fileName_(std::move(fileName)) {}
  void SetFileName(const std::string& name) override { fileName_ = name; }
  std::string GetFileName() const override { return fileName_; }

 protected:
  std::string fileName_;
};

// The file name without its folder.
std::string FileNameWithoutFolder(const std::string& path);
// The extension with its dot ("" when there is none), as written.
std::string FileExtension(const std::string& path);

}  // namespace tethra
