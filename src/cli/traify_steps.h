// The run-order steps that convert one source named on the command line: forceify (step 3) and
// TRAify (step 26), each run only with exactly one --dout name, which is the output file.
#pragma once

#include "cli/run_options.h"

namespace mirel {

bool forceify_requested(const DriverState& s);
void forceify_file(DriverState& s);  // step 3, --forceify
bool traify_requested(const DriverState& s);
void traify_file(DriverState& s);  // step 26, --traify and --traify#

}  // namespace mirel
