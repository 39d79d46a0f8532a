#include "sim/core/pic18executive.h"

#include "sim/core/pic18core.h"

namespace tethra::sim::pic18exec {

void Enter(TPic18Core& core) {
  core.Poke(kSavedW, core.Peek(pic18reg::kWreg));
  core.Poke(kSavedStatus, core.Peek(pic18reg::kStatus));
  core.Poke(kSavedBsr, core.Peek(pic18reg::kBsr));
  core.Poke(kResume, 0);
  core.Poke(kHaltState, 1);
}

void Leave(TPic18Core& core) {
  core.Poke(kHaltState, 0);
  core.Poke(pic18reg::kWreg, core.Peek(kSavedW));
  core.Poke(pic18reg::kStatus, core.Peek(kSavedStatus));
  core.Poke(pic18reg::kBsr, core.Peek(kSavedBsr));
}

}  // namespace tethra::sim::pic18exec
