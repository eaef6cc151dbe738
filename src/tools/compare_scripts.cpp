/*
 * Makes a patch between two scripts, or applies one and saves the result under a new name. Both
 * commands load their arguments before entering the try block, so an input that cannot be loaded
 * fails to the caller. A Failure raised later, while the patch is made, applied or saved, becomes
 * a message on standard output and the command returns normally.
 */
#include <cstdio>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "tools/compare.h"
#include "installer/patches/patch_engine.h"

namespace mirel::tools {

namespace {
// The comparison commands make their patches with this many lines of context.
constexpr int kComparisonContextLines = 20;

// Writes by length and not as a C string, so a zero byte in the text does not cut it short.
void print_to_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
}  // namespace

// The scripts are compared as the bytes they are stored as, not decompiled, so the patch applies
// to the compiled script that APPLY_BCS_PATCH later reads.
void create_script_patch(resources::GameContext& game, const std::string& from,
                         const std::string& to, Channel& out) {
    std::string old_text = load_argument(game, from);
    std::string new_text = load_argument(game, to);
    std::string patch_file = to + ".patch";
    try {
        // Has to come before the printing: when it fails, no TP2 text appears for a patch that was
        // not made.
        installer::create_patch(old_text, new_text, patch_file, kComparisonContextLines);
        out.printf("// TP2 patch to turn %s into %s.  For example using:\n", from.c_str(),
                   to.c_str());
        out.printf("COPY_EXISTING ~%s~ ~override/%s~\n", from.c_str(), from.c_str());
        out.printf("\tAPPLY_BCS_PATCH ~%s~\n", patch_file.c_str());
        out.flush();
    } catch (const Failure& failure) {
        print_to_stdout(format("Failed to create patch for [%s] to [%s] : %s\n", from.c_str(),
                               to.c_str(), failure.what()));
    }
}

void apply_script_patch(resources::GameContext& game, const std::string& original,
                        const std::string& patch) {
    std::string base = load_argument(game, original);
    std::string patch_text = load_argument(game, patch);
    try {
        installer::PatchResult result = installer::do_patch(base, patch_text, true);
        if (result.bad > 0) {
            log_and_print("ERROR: Cannot apply patch %s (%d bad chunks).\n", patch.c_str(),
                          result.bad);
            // Caught by the handler below, so a patch with even one bad chunk saves nothing and
            // still returns normally.
            throw Failure("Cannot Apply Patch");
        }
        if (result.already > 0)
            log_and_print("WARNING: %d chunks in patch file %s already applied.\n", result.already,
                          patch.c_str());
        if (result.text == base) {
            log_and_print("File %s unchanged by patch %s.\n", original.c_str(), patch.c_str());
            return;
        }
        // The suffix follows the whole argument, so foo.bcs is saved as foo.bcs.new and the
        // original is not overwritten.
        std::string new_name = original + ".new";
        log_and_print("Saving new file to %s\n", new_name.c_str());
        write_file_without_backup(new_name, result.text);
    } catch (const Failure& failure) {
        print_to_stdout(format("Failed to patch file [%s] with patch [%s] : %s\n", original.c_str(),
                               patch.c_str(), failure.what()));
    }
}

}  // namespace mirel::tools
