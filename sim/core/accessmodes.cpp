#include "sim/core/accessmodes.h"

#include <array>

namespace tethra::sim {

namespace {

constexpr TFamily P16 = TFamily::kPic16;
constexpr TFamily P18 = TFamily::kPic18;
constexpr TFamily D16 = TFamily::kDspic;

// Modes 0-31 drive PIC16 parts, 32-59 PIC18 parts and 64-67 the 16-bit parts. The erase-then-
// program variants of an algorithm have their own mode; the J-series modes use key entry.
constexpr std::array kAccessModes = {
    TAccessMode{0, P16},
    TAccessMode{1, P16},
    TAccessMode{2, P16},
    TAccessMode{3, P16},
    TAccessMode{4, P16, true},
    TAccessMode{5, P16},
    TAccessMode{6, P16},
    TAccessMode{7, P16},
    TAccessMode{8, P16},
    TAccessMode{9, P16},
    TAccessMode{10, P16},
    TAccessMode{11, P16},
    TAccessMode{12, P16},
    TAccessMode{13, P16},
    TAccessMode{14, P16},
    TAccessMode{15, P16, true},
    TAccessMode{16, P16, true},
    TAccessMode{17, P16},
    TAccessMode{18, P16, true},
    TAccessMode{19, P16},
    TAccessMode{20, P16},
    TAccessMode{21, P16, true},
    TAccessMode{22, P16},
    TAccessMode{23, P16},
    TAccessMode{24, P16},
    TAccessMode{25, P16, true},
    TAccessMode{26, P16},
    TAccessMode{27, P16},
    TAccessMode{28, P16},
    TAccessMode{29, P16},
    TAccessMode{30, P16, true},
    TAccessMode{31, P16},
    TAccessMode{32, P18},
    TAccessMode{33, P18},
    TAccessMode{34, P18},
    TAccessMode{35, P18},
    TAccessMode{36, P18},
    TAccessMode{37, P18},
    TAccessMode{38, P18},
    TAccessMode{39, P18},
    TAccessMode{40, P18},
    TAccessMode{41, P18},
    TAccessMode{42, P18},
    TAccessMode{43, P18, true},
    TAccessMode{44, P18, true},
    TAccessMode{45, P18, true},
    TAccessMode{46, P18, true},
    TAccessMode{47, P18, true},
    TAccessMode{48, P18, true},
    TAccessMode{49, P18, true},
    TAccessMode{50, P18, true},
    TAccessMode{52, P18, false, true},
    TAccessMode{54, P18, true},
    TAccessMode{55, P18},
    TAccessMode{56, P18, true},
    TAccessMode{57, P18},
    TAccessMode{58, P18, true},
    TAccessMode{59, P18},
    TAccessMode{64, D16},
    TAccessMode{65, D16, false, true},
    TAccessMode{66, D16, false, true},
    TAccessMode{67, D16},
};

}  // namespace

const char* FamilyName(TFamily family) {
  switch (family) {
    case TFamily::kPic16:
      return "PIC16";
    case TFamily::kPic18:
      return "PIC18";
    case TFamily::kDspic:
      return "dsPIC";
  }
  return "?";
}

std::optional<TAccessMode> FindAccessMode(uint8_t mode) {
  for (const TAccessMode& entry : kAccessModes)
    if (entry.mode == mode)
      return entry;
  return std::nullopt;
}

}  // namespace tethra::sim
