#include "tools/icdprog/treeremoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace icdprog {

namespace {

// The private folder holds two levels (the port map, the log folder); a little more is allowed.
constexpr int kMaxDepth = 4;

// The record getdents64 fills in; the kernel's own layout.
struct TDirent64 {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void EmptyFolder(int folder, int depth);

// Removes one entry of folder; a folder below is emptied first. Some file systems do not say
// an entry's type: what cannot be unlinked is taken for a folder.
void RemoveEntry(int folder, const char* name, unsigned char type, int depth) {
  if (type != DT_DIR && ::unlinkat(folder, name, 0) == 0)
    return;
  const int below = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (below >= 0) {
    if (depth < kMaxDepth)
      EmptyFolder(below, depth + 1);
    ::close(below);
  }
  ::unlinkat(folder, name, AT_REMOVEDIR);
}

void EmptyFolder(int folder, int depth) {
  alignas(TDirent64) char buffer[4096];
  // Entries removed while reading are not listed again: read until nothing is left.
  for (;;) {
    const long n = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (n <= 0)
      return;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const TDirent64*>(buffer + at);
      if (!IsDotOrDotDot(entry->name))
        RemoveEntry(folder, entry->name, entry->type, depth);
      at += entry->length;
    }
  }
}

}  // namespace

void RemoveTreeSignalSafe(const char* path) {
  const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0)
    return;
  EmptyFolder(folder, 0);
  ::close(folder);
  ::rmdir(path);
}

}  // namespace icdprog
