// The steps of the run order that hand the loaded game to the resource tools: automation and
// effect listing.
#pragma once

#include "cli/run_options.h"

namespace mirel {

void automate_folders(DriverState& s);       // step 2, --automate
void list_resource_effects(DriverState& s);  // step 31, --list-eff and EFF/ITM/SPL files

}  // namespace mirel
