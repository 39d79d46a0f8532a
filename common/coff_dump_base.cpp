#include "common/coff_dump_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/pc_chipr.h"
#include "common/pc_dirs.h"
#include "platform/regularfile.h"

namespace tethra {

TCoffSource TCoffSource::FromFile(const std::string& fileName) {
  TCoffSource source;
  // Only a regular file is read: a FIFO or a device would block or never end.
  source.descriptor_ = OpenRegularFile(fileName);
  struct stat status;
  if (source.descriptor_ >= 0 && fstat(source.descriptor_, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    source.size_ = static_cast<uint64_t>(status.st_size);
  }
  return source;
}

TCoffSource TCoffSource::FromBytes(std::vector<uint8_t> bytes) {
  TCoffSource source;
  source.size_ = bytes.size();
  source.bytes_ = std::move(bytes);
  return source;
}

TCoffSource::TCoffSource(TCoffSource&& other) noexcept
    : descriptor_(other.descriptor_), bytes_(std::move(other.bytes_)), size_(other.size_) {
  other.descriptor_ = -1;
  other.size_ = 0;
}

TCoffSource::~TCoffSource() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

bool TCoffSource::Read(uint64_t offset, uint64_t count, uint8_t* out) const {
  if (offset > size_ || count > size_ - offset) {
    return false;
  }
  if (descriptor_ < 0) {
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), count, out);
    return true;
  }
  while (count > 0) {
    ssize_t got = pread(descriptor_, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    out += got;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<uint64_t>(got);
  }
  return true;
}

TCoffBase::TCoffBase() {
  SetChipDatabase(GetChipDatabasePath());
}

void TCoffBase::Reset() {
  fileSize_ = 0;
  position_ = 0;
  loaded_ = false;
  fileHeader_ = {};
  optHeader_ = {};
  chipRecord_ = TChipRecord{};
  chipFound_ = false;
}

uint64_t TCoffBase::Load(const std::string& fileName) {
  return LoadFrom(fileName, TCoffSource::FromFile(fileName));
}

uint64_t TCoffBase::LoadBytes(const std::string& name, std::vector<uint8_t> bytes) {
  return LoadFrom(name, TCoffSource::FromBytes(std::move(bytes)));
}

uint64_t TCoffBase::LoadFrom(const std::string& name, const TCoffSource& source) {
  Reset();
  fileName_ = name;
  fileSize_ = source.Size();
  ReadHeaders(source);
  ReadBody(source);
  LookupChip();
  loaded_ = true;
  return position_;
}

void TCoffBase::Fail(std::string_view text) const {
  throw TCoffError("Coff file '" + fileName_ + "'" + std::string(text));
}

std::vector<uint8_t> TCoffBase::ReadAt(const TCoffSource& source, uint64_t offset, uint64_t count,
                                       std::string_view failure) {
  // Checked before anything is allocated: a count is never trusted beyond the file's size.
  if (offset > source.Size() || count > source.Size() - offset) {
    Fail(failure);
  }
  std::vector<uint8_t> bytes(count);
  if (!source.Read(offset, count, bytes.data())) {
    Fail(failure);
  }
  position_ = offset + count;
  return bytes;
}

void TCoffBase::ReadHeaders(const TCoffSource& source) {
  fileHeader_ = DecodeFileHeader(
      ReadAt(source, 0, TCoffFileHeader::kSize, " couldn't read file header.").data());
  if (fileHeader_.f_magic != kCoffMagic && fileHeader_.f_magic != kCoffMagicAlternative) {
    Fail(" does not appear to be a valid COFF file.");
  }
  if (fileHeader_.f_opthdr == kCoffOptionalHeaderSize) {
    optHeader_ = DecodeOptHeader(ReadAt(source, TCoffFileHeader::kSize, TCoffOptHeader::kSize,
                                        " could not read optional file header.")
                                     .data());
  }
}

void TCoffBase::LookupChip() {
  // The compiler writes the processor ID of the chips it serves: families 0, 1, 3, 4 and 6.
  ForEachChip(
      [this](const TChipRecord& record, void*) {
        if (record.CoffProcessorId() != optHeader_.proc_type) {
          return true;
        }
        chipRecord_ = record;
        chipFound_ = true;
        return false;
      },
      kCoffReaderFamilies, nullptr);
}

}  // namespace tethra
