#include "sim/core/pic14executive.h"

namespace tethra::sim::pic14exec {

void Enter(TPicCore& core, uint32_t executiveAddress) {
  TPicRegisterFile& file = core.Registers();
  file.Poke(kSavedW, core.W());
  file.Poke(kSavedStatus, file.Peek(picreg::kStatus));
  file.Poke(kSavedPclath, file.Peek(picreg::kPclath));
  file.Poke(kSavedFsr, file.Peek(picreg::kFsr));
  file.Poke(picreg::kStatus, file.Peek(picreg::kStatus) | picreg::kRp0 | picreg::kRp1);
  file.Poke(picreg::kPclath, uint8_t(executiveAddress >> 8));
  file.Poke(kResume, 0);
  file.Poke(kHaltState, 1);
}

void Leave(TPicCore& core) {
  TPicRegisterFile& file = core.Registers();
  file.Poke(kHaltState, 0);
  file.Poke(picreg::kFsr, file.Peek(kSavedFsr));
  file.Poke(picreg::kPclath, file.Peek(kSavedPclath));
  file.Poke(picreg::kStatus, file.Peek(kSavedStatus));
  core.SetW(file.Peek(kSavedW));
}

}  // namespace tethra::sim::pic14exec
