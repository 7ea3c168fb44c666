// `core-host fix`: a repaired copy of a catalogue (and of its dictionary),
// written beside where it goes and renamed into place when whole.
#pragma once

#include "command_line.h"

namespace host {

int run_fix(const Arguments& args);

}  // namespace host
