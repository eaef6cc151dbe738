/*
 * Carries out steps 7 to 12 by passing pairs of option values from the DriverState to the
 * comparison tools. The optionals are dereferenced without a check, which holds because the run
 * order calls each step only after testing that both options of its pair are present.
 */
#include "cli/compare_steps.h"

#include "base/failure.h"
#include "tools/compare.h"

namespace mirel {

void compare_bytes_step(DriverState& s) {
    tools::compare_bytes(*s.options.cmp_from, *s.options.cmp_to, s.text_output);
}

void compare_dialogues_step(DriverState& s) {
    tools::compare_dialogues(s.loaded_game(), *s.options.dcmp_from, *s.options.dcmp_to,
                             s.text_output);
}

void create_script_patch_step(DriverState& s) {
    tools::create_script_patch(s.loaded_game(), *s.options.bcmp_from, *s.options.bcmp_to,
                               s.text_output);
}

void apply_script_patch_step(DriverState& s) {
    tools::apply_script_patch(s.loaded_game(), *s.options.bcmp_orig, *s.options.bcmp_patch);
}

// Unlike the pair, min and max may be unset and are passed on as they are.
void compare_talk_tables_step(DriverState& s) {
    tools::compare_talk_tables(*s.options.tlkcmp_from, *s.options.tlkcmp_to, s.options.min,
                               s.options.max, s.text_output);
}

void compare_translations_step(DriverState& s) {
    tools::compare_translations(*s.options.tcmp_from, *s.options.tcmp_to, s.text_output);
}

}  // namespace mirel
