/*
 * Pairs each of two source conversions with a predicate that says whether it was asked for. A
 * conversion dereferences its option and takes the front of the output list unchecked, so call it
 * only after its predicate returned true.
 */
#include "cli/traify_steps.h"

#include <exception>

#include "base/output.h"
#include "tools/traify.h"

namespace mirel {

bool forceify_requested(const DriverState& s) {
    return s.options.forceify.has_value() && s.options.dout.size() == 1;
}

void forceify_file(DriverState& s) {
    const std::string& file = *s.options.forceify;
    try {
        tools::forceify(*s.game, file, s.options.dout.front());
    } catch (const std::exception& failure) {
        log_and_print("ERROR: problem force-ifying file [%s]: %s\n", file.c_str(), failure.what());
        // Rethrown after the message that names the file, so the caller still sees the original
        // exception.
        throw;
    }
}

bool traify_requested(const DriverState& s) {
    return s.options.traify.has_value() && s.options.dout.size() == 1;
}

void traify_file(DriverState& s) {
    const std::string& file = *s.options.traify;
    try {
        tools::traify(*s.game, file, s.options.dout.front(), s.options.traify_start);
    } catch (const std::exception& failure) {
        log_and_print("ERROR: problem tra-ifying file [%s]: %s\n", file.c_str(), failure.what());
        throw;
    }
}

}  // namespace mirel
