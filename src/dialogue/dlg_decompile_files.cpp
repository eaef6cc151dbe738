// The decompiler bound to a loaded game: action texts re-printed through the script printer, and
// the dialogues of the command line written to D (and TRA) files.

#include "dialogue/dlg_decompile.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "resources/game_context.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_print.h"

namespace mirel::dialogue {

// Parsing and printing share one script_game, and the text is collected in a local string that is
// handed back only when both succeed, so a failure halfway never returns a partly printed text.
std::string reprint_actions(resources::GameContext& game, const std::string& actions,
                            const StrrefText& strref_text) {
    scripts::ScriptGame script_game = scripts::script_game_of(game);
    // Every start_from_text here is matched by one pop_context, on the success path and in the
    // handler alike; a new early return must pop too, or later errors would be reported under the
    // wrong context.
    auto buffer = start_from_text("printing DLG", actions);
    try {
        std::vector<scripts::BcsAction> list = scripts::parse_baf_actions(script_game, buffer);
        std::string printed;
        scripts::ScriptOutput output(printed);
        scripts::print_baf(script_game, output, scripts::print_item::Actions{list}, false,
                           strref_text);
        pop_context();
        return printed;
    } catch (const Failure&) {
        // The problem has been reported; the text is kept as it was stored.
        pop_context();
        return actions;
    }
}

ReprintActions reprint_actions_of(resources::GameContext& game) {
    // The game is captured by reference, so the returned function must not outlive it.
    return [&game](const std::string& actions, const StrrefText& strref_text) {
        return reprint_actions(game, actions, strref_text);
    };
}

namespace {

// A name that says where it lies by itself; any other is placed under the output directory.
bool names_its_place(const std::string& name) {
    if (name.starts_with('/') || name.starts_with('\\')) return true;
    // A drive letter counts even without a slash after it, so "C:x.d" is used as given, while
    // "sub/x.d" still goes under the output directory.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return true;
    for (const char* prefix : {"./", ".\\", "../", "..\\"})
        if (name.starts_with(prefix)) return true;
    return false;
}

struct LoadedDialogue {
    // Points into the caller's deque, which must stay alive and unchanged until the last file is
    // written.
    const std::pair<std::string, std::string>* request;  // (NAME, extension)
    DlgFile dialogue;
    std::string source;
    std::string d_name;
    std::string tra_name;
};

void write_d_file(resources::GameContext& game, LoadedDialogue& loaded,
                  const std::string& argument_zero, bool trans) {
    const DecompileState& s = dlg_decompile_state();
    Channel d_out = open_for_writing(loaded.d_name, false);
    std::optional<Channel> tra_out;
    if (trans) {
        tra_out = open_for_writing(loaded.tra_name, false);
        log_and_print("[%s] created as translation file\n", loaded.tra_name.c_str());
    }
    // Both flags must be set, so --nocom drops this header even without --noheader.
    if (s.header && s.comments) {
        d_out.printf("// creator  : %s (version %s)\n", argument_zero.c_str(), kVersion);
        d_out.printf("// argument : %s.%s\n", loaded.request->first.c_str(),
                     loaded.request->second.c_str());
        d_out.printf("// game     : %s\n", game.game_dir.c_str());
        d_out.printf("// source   : %s\n", loaded.source.c_str());
        d_out.printf("// dialog   : %s\n", game.tlk.main_path.c_str());
        d_out.printf("// dialogF  : %s\n\n", game.tlk.female_path.c_str());
    }
    // Passing no single state makes emit_d print the whole dialogue and close both channels, which
    // is why nothing is closed here.
    emit_d(loaded.dialogue, loaded.d_name, game.tlk.main_entries, game.tlk.female_entries, d_out,
           tra_out ? &*tra_out : nullptr, std::nullopt, reprint_actions_of(game));
}

}  // namespace

std::string d_file_name(const std::optional<std::string>& dout_name, const std::string& output_dir,
                        const std::string& dialogue_name) {
    // With output_dir "out" and dialogue "BOB" this gives "out/BOB.D"; a given name keeps its own
    // extension, and none is added.
    if (!dout_name) return output_dir + "/" + dialogue_name + ".D";
    if (names_its_place(*dout_name)) return *dout_name;
    return output_dir + "/" + *dout_name;
}

void decompile_dialogues(resources::GameContext& game,
                         const std::deque<std::pair<std::string, std::string>>& dialogues,
                         const std::vector<std::string>& dout, const std::string& output_dir,
                         const std::string& argument_zero, bool trans) {
    std::vector<LoadedDialogue> loaded;
    loaded.reserve(dialogues.size());
    size_t next_dout = 0;
    for (const auto& request : dialogues) {
        const std::string& name = request.first;
        LoadedDialogue entry{&request, {}, {}, {}, {}};
        try {
            resources::LoadedResource resource =
                resources::load_resource(game, true, name, request.second);
            // Damaged bytes do not fail here but give a dialogue without states, which is still
            // written out; the handler below is reached when the resource itself cannot be loaded.
            entry.dialogue = unmarshal_dlg(name, resource.bytes);
            entry.source = std::move(resource.source);
        } catch (const Failure& failure) {
            log_and_print("ERROR: problem loading [%s]: %s\n", name.c_str(), failure.what());
            log_and_print("ERROR: problem handling [%s]: %s\n", name.c_str(), failure.what());
            throw;
        }
        std::optional<std::string> given;
        // Names are used up by position: with two names for three dialogues, the third falls back
        // to its default name, and surplus names are ignored.
        if (next_dout < dout.size()) given = dout[next_dout++];
        entry.d_name = d_file_name(given, output_dir, name);
        // Derived from the final D name, so the TRA file lands beside it: "out/BOB.D" gives
        // "out/BOB.TRA".
        entry.tra_name = split_ext(entry.d_name).first + ".TRA";
        loaded.push_back(std::move(entry));
    }

    // Starts only after every load has succeeded, so a load failure leaves no output at all. A
    // failure in this loop stops the run, but files finished earlier remain.
    for (LoadedDialogue& entry : loaded) {
        try {
            write_d_file(game, entry, argument_zero, trans);
        } catch (const Failure& failure) {
            log_and_print("ERROR: problem creating [%s] from [%s]: %s\n", entry.d_name.c_str(),
                          entry.request->first.c_str(), failure.what());
            throw;
        }
    }
}

}  // namespace mirel::dialogue
