// Loads one Intel HEX file into a target's memory image and exits: the whole-process side of the
// HEX benchmark, timed and measured against objcopy converting the same file.
#include <cstdio>
#include <string>

#include "bench/hex/imagetarget.h"
#include "driver/targets/fileloaders.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.hex\n", argv[0]);
    return 2;
  }
  tethra::bench::TImageTarget target;
  std::string error;
  tethra::THexFileLoader(argv[1]).LoadInto(target, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return target.Image.ProgramSize() > 0 ? 0 : 1;
}
