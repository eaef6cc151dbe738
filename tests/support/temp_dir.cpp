/*
 * Gives a test a private folder and puts the program's global state back to its starting point
 * around it. The constructor creates the folder, enters it if asked and resets the state; the
 * destructor resets again, goes back and deletes the folder. File names are joined to the stored
 * path, so they work whether or not the folder was entered.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dialogue/d_compile.h"
#include "dialogue/dlg_decompile.h"
#include "dialogue/d_parser.h"
#include "dialogue/dlg_file.h"
#include "language/parser.h"
#include "language/translation.h"
#include "base/command_line.h"
#include "base/exit_commands.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/platform.h"
#include "installer/patches/function_calls.h"
#include "installer/run/completion.h"
#include "installer/actions/copy_actions.h"
#include "installer/run/install_log.h"
#include "installer/run/install_run.h"
#include "installer/run/kept_tp2.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "resources/game_context.h"
#include "resources/tlk.h"
#include "scripts/baf_game.h"
#include "scripts/ids_table.h"
#include "cli/run_options.h"
#include "base/stats.h"

namespace mirel::testing {

namespace fs = std::filesystem;

TempDir::TempDir(bool enter) : entered_(enter) {
    std::string pattern = (fs::temp_directory_path() / "mirel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Taken before entering. Entered folders must therefore nest, the inner one going away first.
    previous_ = fs::current_path().string();
    if (enter) fs::current_path(path_);
    reset_program_state();
}

// The folder is left before it is deleted, and errors go into ec because a destructor must not
// throw.
TempDir::~TempDir() {
    reset_program_state();
    std::error_code ec;
    if (entered_) fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
    // The name must be relative: joining an absolute path would replace path_ altogether.
    fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    platform::reset_directory_cache();
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(fs::path(path_) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& relative) const {
    return fs::exists(fs::path(path_) / relative);
}

// Tests that share a process would otherwise pass settings and caches on to each other. A new
// process-wide state needs its own line here, or it outlives the test that filled it.
void reset_program_state() {
    output_state().reset();
    backup_state().reset();
    parse_context_state().reset();
    stats::timing_state().reset();
    dialogue::dlg_format_state().reset();
    dialogue::dlg_decompile_state().reset();
    dialogue::d_parse_state().reset();
    dialogue::d_compile_state().reset();
    dialogue::literal_hook_state().reset();
    platform::reset_directory_cache();
    resources::strings_to_add().reset();
    resources::game_settings().reset();
    dialogue::translation_state().reset();
    installer::install_log_state().reset();
    installer::install_run_state().reset();
    installer::completion_state().reset();
    installer::variable_state().reset();
    installer::eval_state().reset();
    installer::copy_state().reset();
    installer::function_state().reset();
    installer::kept_tp2_state().reset();
    installer::clear_inline_files();
    scripts::ids_cache_state().reset();
    scripts::baf_state().reset();
    driver_state().reset();
    exit_command_state().reset();
    command_line::command_line_state().reset();
}

}  // namespace mirel::testing
