// The compiler and the printer bound to a loaded game, and the conversions of script files
// named on the command line.

#include "language/translation.h"
#include "base/files.h"
#include "base/output.h"
#include "base/text.h"
#include "resources/game_context.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_print.h"
#include "scripts/game_ids.h"

namespace mirel::scripts {

// find_resource and strref_text keep a reference to game, so the result must not outlive it.
// resolve captures nothing and asks for the current game at each call, which need not be the game
// passed in here.
ScriptGame script_game_of(resources::GameContext& game) {
    ScriptGame script_game;
    script_game.ids = ids_source_of(game);
    // Texts become strrefs through the current game, which the driver sets once it is loaded.
    script_game.resolve = [](const dialogue::StringSource& source) -> std::optional<int32_t> {
        resources::GameContext* current = resources::game_settings().loaded;
        if (!current) return std::nullopt;
        dialogue::StringSource resolved = dialogue::resolve_string(*current, source);
        if (const auto* index = std::get_if<dialogue::TlkIndex>(&resolved)) return index->strref;
        return std::nullopt;
    };
    script_game.find_resource = [&game](const std::string& name,
                                        const std::string& ext) -> std::optional<std::string> {
        // Set again right before each load, since it is meant for the next lookup only. The catch
        // below lets a resource that fails to load count as absent.
        resources::game_settings().quiet_next_lookup = true;
        try {
            auto found = resources::load_resource_if_found(game, true, name, ext);
            if (!found) return std::nullopt;
            return std::move(found->bytes);
        } catch (const Failure&) {
            return std::nullopt;
        }
    };
    script_game.strref_text = [&game](int32_t strref) {
        return resources::display_entry_one_line(game.tlk.main_entries, strref);
    };
    return script_game;
}

BcsScript parse_baf_script(resources::GameContext& game,
                           const std::shared_ptr<LexerBuffer>& buffer) {
    return parse_baf_script(script_game_of(game), buffer);
}

std::vector<BcsTrigger> parse_baf_triggers(resources::GameContext& game,
                                           const std::shared_ptr<LexerBuffer>& buffer) {
    return parse_baf_triggers(script_game_of(game), buffer);
}

std::vector<BcsAction> parse_baf_actions(resources::GameContext& game,
                                         const std::shared_ptr<LexerBuffer>& buffer) {
    return parse_baf_actions(script_game_of(game), buffer);
}

void print_baf(resources::GameContext& game, ScriptOutput& output, const PrintItem& item,
               bool comments, const StrrefPrinter& strref_printer) {
    print_baf(script_game_of(game), output, item, comments, strref_printer);
}

const IdsEntry& resolve_trigger_entry(resources::GameContext& game, const BcsTrigger& trigger) {
    return resolve_trigger_entry(script_game_of(game), trigger);
}

const IdsEntry& resolve_action_entry(resources::GameContext& game, const BcsAction& action) {
    return resolve_action_entry(script_game_of(game), action);
}

void compile_baf_file(resources::GameContext& game, const std::string& file,
                      const std::string& output_dir) {
    try {
        ScriptGame script_game = script_game_of(game);
        // The whole BCS text is made before the output is opened, so a script that fails to
        // compile leaves an earlier .bcs untouched.
        std::string bcs = parse_file(file, "parsing .baf files", [&](const auto& buffer) {
            return compile_baf_script(script_game, buffer, game.has_subrace_ids);
        });
        // Directory and extension of the input are dropped: scripts/guard.baf goes to guard.bcs in
        // output_dir.
        Channel channel = open_without_backup(
            output_dir + "/" + last_component(split_ext(file).first) + ".bcs", true);
        ScriptOutput output(channel);
        output.write(bcs);
        channel.close();
    } catch (const Failure& failure) {
        log_and_print("ERROR: problem loading [%s]: %s\n", file.c_str(), failure.what());
        throw;
    }
}

namespace {

BcsScript read_script(resources::GameContext& game, const ScriptGame& script_game,
                      const std::string& file, const std::string& base, const std::string& ext) {
    std::string upper_ext = ascii_upper(ext);
    // A file with content on disk comes first; at size zero the script is loaded from the game by
    // its base name and upper-case extension.
    std::string text = file_size(file) > 0
                           ? load_file(file)
                           : resources::load_resource(game, true, base, upper_ext).bytes;
    // Anything but BAF is parsed as BCS. BAF source is compiled in memory, so printing it gives
    // the same script in the printer's own layout.
    if (upper_ext != "BAF") return parse_bcs(file, std::move(text));
    auto buffer = start_from_text(file, std::move(text));
    try {
        BcsScript script = parse_baf_script(script_game, buffer);
        pop_context();
        return script;
    } catch (...) {
        // The context is popped on both ways out; one left behind would still be the current
        // context for whatever is parsed next.
        pop_context();
        throw;
    }
}

}  // namespace

// Unlike compile_baf_file, this reports a Failure and does not pass it on, so a caller with
// several files can go on to the next.
void decompile_bcs_file(resources::GameContext& game, const std::string& file,
                        const std::string& output_dir) {
    auto [base, ext] = split_ext(file);
    try {
        ScriptGame script_game = script_game_of(game);
        // Read completely before the output is opened: a failed read creates no file, and a BAF
        // input lying in output_dir can be replaced by its own output.
        BcsScript script = read_script(game, script_game, file, base, ext);
        Channel channel =
            open_without_backup(output_dir + "/" + last_component(base) + ".BAF", false);
        ScriptOutput output(channel);
        // A printing failure gets its own message and returns, so the outer handler does not
        // report it a second time. The output file is closed, not removed.
        try {
            print_baf(script_game, output, print_item::Script{script}, baf_state().comments);
        } catch (const Failure& failure) {
            log_and_print("ERROR: problem printing script [%s]: %s\n", base.c_str(),
                          failure.what());
            channel.close();
            return;
        }
        channel.close();
    } catch (const Failure& failure) {
        log_and_print("ERROR: problem handling [%s]: %s\n", base.c_str(), failure.what());
    }
}

}  // namespace mirel::scripts
