// Loads one Intel HEX file into a target's memory image and exits: the whole-process side of the
// HEX benchmark, timed and measured against objcopy converting the same file.
//
// With --measure it is instead the small parent the benchmark starts both programs from: a child
// started from the benchmark's own large process would count that process's memory as its peak.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/hex/imagetarget.h"
#include "driver/targets/fileloaders.h"

extern char** environ;

namespace {

// Runs argv, writes its peak resident memory in KiB into the file and answers its exit status.
int Measure(const char* peakFile, char** argv) {
  pid_t child;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0)
    return 127;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child)
    return 127;
  FILE* out = std::fopen(peakFile, "w");
  if (out == nullptr)
    return 127;
  std::fprintf(out, "%ld\n", usage.ru_maxrss);
  std::fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int Load(const char* file) {
  tethra::bench::TImageTarget target;
  std::string error;
  tethra::THexFileLoader(file).LoadInto(target, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return target.Image.ProgramSize() > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0)
    return Measure(argv[2], argv + 3);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.hex | --measure PEAK_FILE PROGRAM ARGUMENTS...\n",
                 argv[0]);
    return 2;
  }
  return Load(argv[1]);
}
