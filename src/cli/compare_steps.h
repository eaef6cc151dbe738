// The steps of the run order that compare two versions of something (the option pairs
// --cmp-from/--cmp-to and the like); each runs only when both options of its pair are given.
#pragma once

#include "cli/run_options.h"

namespace mirel {

void compare_bytes_step(DriverState& s);         // step 7, --cmp-from/--cmp-to
void compare_dialogues_step(DriverState& s);     // step 8, --dcmp-from/--dcmp-to
void create_script_patch_step(DriverState& s);   // step 9, --bcmp-from/--bcmp-to
void apply_script_patch_step(DriverState& s);    // step 10, --bcmp-orig/--bcmp-patch
void compare_talk_tables_step(DriverState& s);   // step 11, --tlkcmp-from/--tlkcmp-to
void compare_translations_step(DriverState& s);  // step 12, --tcmp-from/--tcmp-to

}  // namespace mirel
