// The DLG decompiler: a dialogue printed as D source, with its strings shown as talk-table
// references, as inline text, or moved into a translation (TRA) file as numbered entries.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dialogue/dlg_file.h"
#include "base/channel.h"
#include "resources/tlk.h"

namespace mirel::resources {
struct GameContext;
}

namespace mirel::dialogue {

// Settings for the run and the translation numbering, which goes on across every dialogue
// emitted in one run. Whether "// from:" comments are printed is dlg_format_state().from_comments,
// the same flag that makes loading fill the FromIndex.
struct DecompileState {
    bool comments = true;   // cleared by --nocom
    bool text = false;      // --text: string text in place of strref numbers
    bool transref = false;  // --transref: TRA entries carry the strref too
    bool header = true;     // cleared by --noheader: the six comment lines atop a D file
    int32_t last_tra_number = 0;
    std::unordered_map<std::string, int32_t> tra_numbers;  // male display -> TRA number
    void reset() { *this = DecompileState{}; }
};
DecompileState& dlg_decompile_state();

// Turns a strref found in an action into the text to print in its place.
using StrrefText = std::function<std::string(int32_t)>;
// Prints an action text again with every strref argument replaced by what the callback gives.
using ReprintActions = std::function<std::string(const std::string& actions, const StrrefText&)>;

// Prints the dialogue as D source to d_out. With tra_out every string becomes a TRA entry (new
// texts only) and is shown as @n. With only_state, just that state is printed: no BEGIN line, no
// closing message, and no stream is closed. Otherwise "[output_name] created from [NAME.DLG]"
// follows and both streams are closed. A failure names the state (and transition) it happened in
// on standard output and passes on; what was printed up to the last state boundary is flushed.
// With tra_out, action texts go through reprint_actions (so their strings reach the TRA file
// too); it must then be given.
void emit_d(const DlgFile& dialogue, const std::string& output_name,
            const resources::TlkTable& male,
            const std::optional<resources::TlkTable>& female, Channel& d_out,
            Channel* tra_out, std::optional<int32_t> only_state,
            const ReprintActions& reprint_actions);

// A REPLACE block that turns the old dialogue into the new one: every state that differs, as the
// new dialogue has it. Fails with "different number of states" when the counts differ.
void emit_changed_states(Channel& out, const DlgFile& old_dialogue, const DlgFile& new_dialogue,
                         const resources::TlkTable& male,
                         const std::optional<resources::TlkTable>& female,
                         const ReprintActions& reprint_actions);

// Parses the action text under the parse context "printing DLG" and prints it back through the
// script printer of the game, one action per line, strrefs through the callback. A text that
// cannot be parsed or printed comes back unchanged (after its error report).
std::string reprint_actions(resources::GameContext& game, const std::string& actions,
                            const StrrefText& strref_text);
ReprintActions reprint_actions_of(resources::GameContext& game);

// Where the D file of a dialogue goes: the given --dout name (placed under output_dir unless it
// is absolute, has a drive letter or starts with ./ .\ ../ ..\), or output_dir/NAME.D.
std::string d_file_name(const std::optional<std::string>& dout_name, const std::string& output_dir,
                        const std::string& dialogue_name);

// Decompiles the dialogues (name, extension) of the command line, newest first. All of them are
// loaded first, so that the "// from:" comments of each see the transitions of all the others;
// then each is written to its D file (and TRA file with `trans`), the --dout names taken in order.
// Any failure is reported and passed on.
void decompile_dialogues(resources::GameContext& game,
                         const std::deque<std::pair<std::string, std::string>>& dialogues,
                         const std::vector<std::string>& dout, const std::string& output_dir,
                         const std::string& argument_zero, bool trans);

}  // namespace mirel::dialogue
