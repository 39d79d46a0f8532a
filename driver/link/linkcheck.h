// The link check made before nearly every operation that talks to the ICD: probe the unit and,
// when it does not answer, reset it once and bring the link back to the rate it had.
#pragma once

#include "driver/link/icdlink.h"

namespace tethra {

// Raises when the link is lost and cannot be recovered.
void CheckLink(TIcdLink& link);

}  // namespace tethra
