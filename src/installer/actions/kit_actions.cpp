/*
 * Installs kits and songs by turning each into smaller actions. Row numbers, column counts and
 * string references are worked out first, then the appends, column edits and file copy are run one
 * after the other through run_nested. That hands each action to the caller's dispatcher if there
 * is one, and otherwise runs it here or through run_text_action. The variable holding the new
 * number is set last, so a failure on the way leaves it unset.
 */
#include "installer/actions/kit_actions.h"

#include <string>
#include <utility>
#include <vector>

#include "language/translation.h"
#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/two_da.h"
#include "base/stats.h"

namespace mirel::installer {

namespace {

// The empty third member is the condition list, so the row is added unconditionally.
Tp2Action append(std::string file, std::string text) {
    return Tp2Action{Tp2Action::Append{std::move(file), std::move(text), {}}};
}

Tp2Action copy_with_backup(const std::string& source, const std::string& destination) {
    CopySpec copy;
    copy.file_pairs.push_back(FilePair{source, destination});
    return Tp2Action{std::move(copy)};
}

// A COPY of one plain file, as the copy action makes it, for callers without a dispatcher.
void copy_one_file(const CopySpec& copy) {
    log_progress(format("Copying %d file(s) ...\n", static_cast<int>(copy.file_pairs.size())));
    for (const FilePair& pair : copy.file_pairs) {
        // Set before the destination is expanded, because the destination may use the variable.
        // "mymod/kit/a.2da" gives "mymod/kit", and a bare "a.2da" gives ".".
        size_t sep = pair.source.find_last_of("/\\");
        tp2_set_var("SOURCE_DIRECTORY",
                    sep == std::string::npos ? std::string(".") : pair.source.substr(0, sep));
        std::string destination = tp2_substitute_vars(pair.destination);
        // The source is read in full before the target is opened for writing.
        std::string bytes = load_file(pair.source);
        // A destination that is an existing directory receives the file under its own name;
        // anything else is taken as the file name itself.
        std::string target = is_directory(destination)
                                 ? destination + "/" + last_component(pair.source)
                                 : destination;
        try {
            stats::time("saving files", [&] {
                Channel out = open_for_writing(target, true);
                out.write(bytes);
                out.close();
            });
        } catch (const Failure&) {
            // The message names the pair that failed; the Failure then goes on to the caller, so
            // later pairs are not copied.
            log_and_print("ERROR: COPY ~%s~ ~%s~ FAILED: cannot open target\n", pair.source.c_str(),
                          target.c_str());
            throw;
        }
        log_only("Copied [%s] to [%s]\n", pair.source.c_str(), target.c_str());
    }
}

void run_nested(resources::GameContext& game, const Tp2Action& action,
                const TextActionContext& ctx) {
    // A dispatcher takes precedence for each kind of action. Without one, copies are handled here
    // because run_text_action has no case for them.
    if (ctx.run_action) {
        ctx.run_action(action);
        return;
    }
    if (const auto* copy = std::get_if<Tp2Action::Copy>(&action.node)) {
        copy_one_file(*copy);
        return;
    }
    if (!run_text_action(game, action, ctx))
        throw Failure("no way to run a nested action here");  // only copies and tables are built
}

int32_t resolve_kit_string(resources::GameContext& game, const StringSource& source,
                           const char* which) {
    // The log line tells which of the kit's three strings could not be resolved; the Failure that
    // replaces the first one does not.
    try {
        return dialogue::resolve_strref(game, source);
    } catch (const Failure&) {
        log_and_print("ERROR: cannot resolve KIT %s string\n", which);
        throw Failure("resolve");
    }
}

// Puts names in front of the resource loader's allowed-missing list while it lives.
class AllowedMissing {
  public:
    // Saves the whole list before adding to it. The destructor puts that copy back, also when an
    // action throws, so other changes made to the list in the meantime are lost.
    explicit AllowedMissing(std::vector<std::string> names)
        : saved_(resources::game_settings().allow_missing) {
        std::vector<std::string>& list = resources::game_settings().allow_missing;
        list.insert(list.begin(), names.begin(), names.end());
    }
    ~AllowedMissing() { resources::game_settings().allow_missing = std::move(saved_); }
    AllowedMissing(const AllowedMissing&) = delete;
    AllowedMissing& operator=(const AllowedMissing&) = delete;

  private:
    std::vector<std::string> saved_;
};

bool kit_present(const std::string& kit_name) {
    const std::string kitlist = "override/kitlist.2da";
    // A missing or empty table counts as not holding the kit. Otherwise the name is searched as a
    // pattern, ignoring letter case, in the whole text of the file.
    if (file_size(kitlist) <= 0) return false;
    return Regex::compile(kit_name, true).search(load_file(kitlist)).has_value();
}

}  // namespace

void run_add_kit(resources::GameContext& game, const KitSpec& kit, const TextActionContext& ctx) {
    const char* name = kit.kit_name.c_str();
    log_and_print("Adding %s Kit ...\n", name);
    // Tested before strings are resolved or tables touched, so a skipped kit leaves both alone. It
    // does not set the kit's variable either.
    if (kit_present(kit.kit_name)) {
        log_and_print("\n\nERROR: Kit [%s] already present! Skipping!\n\n", name);
        return;
    }
    int32_t lower = resolve_kit_string(game, kit.lower_name, "lower");
    int32_t mixed = resolve_kit_string(game, kit.mixed_name, "mixed");
    int32_t help = resolve_kit_string(game, kit.help_text, "help");

    // Both numbers must be read before the actions run, since these add a row to KITLIST.2DA and a
    // column to WEAPPROF.2DA.
    int32_t kit_number = next_row_number(game, "KITLIST.2DA");
    int32_t prof_column = column_count(game, "WEAPPROF.2DA");
    // "mymod/clabxx.2da" is copied to override as CLABXX.2DA, while the KITLIST row names it
    // CLABXX, without the extension.
    std::string clab_name = latin1_upper(last_component(kit.clab_file));
    std::string clab_base = split_ext(clab_name).first;

    // A 2DA file opens with a signature line and a default line, which get blank cells. The kit's
    // first value lands on the heading line. The total must equal the table's line count, or the
    // column append throws.
    std::vector<std::string> weapprof{"", ""};
    for (std::string& word : split_words(kit.weapprof_values)) weapprof.push_back(std::move(word));
    // Here the heading is supplied by the code: two blanks, the kit name, then the values.
    std::vector<std::string> styles{"", "", kit.kit_name};
    styles.insert(styles.end(), kit.weapon_style_values.begin(), kit.weapon_style_values.end());

    std::vector<Tp2Action> actions;
    actions.push_back(append("CLASWEAP.2DA", kit.clasweap_row));
    actions.push_back(Tp2Action{Tp2Action::AppendCol{"WEAPPROF.2DA", std::move(weapprof), {}}});
    actions.push_back(append("ABCLASRQ.2DA", kit.abclasrq_row));
    actions.push_back(append("ABDCDSRQ.2DA", kit.abdcdsrq_row));
    actions.push_back(append("ABDCSCRQ.2DA", kit.abdcscrq_row));
    actions.push_back(append("ALIGNMNT.2DA", kit.alignmnt_row));
    actions.push_back(copy_with_backup(kit.clab_file, "override/" + clab_name));
    // The row ties the kit together: its number, name, three string references, ability table and
    // WEAPPROF column, followed by the tail from the spec.
    actions.push_back(append(
        "KITLIST.2DA", format("%d  %s %d %d %d %s %d %s", kit_number, name, lower, mixed, help,
                              clab_base.c_str(), prof_column, kit.kitlist_tail.c_str())));
    actions.push_back(append("LUABBR.2DA", kit.kit_name + "     " + kit.abbreviation));
    actions.push_back(
        Tp2Action{Tp2Action::SetCol{"25STWEAP.2DA", std::move(styles), prof_column + 1}});
    actions.push_back(append("ABCLSMOD.2DA", kit.abclsmod_row));
    actions.push_back(append("DUALCLAS.2DA", kit.dualclas_row));
    // Each table's row number is taken now, before any of the appends above has run.
    for (const std::string& table : split_words(kit.kit_tables)) {
        std::string file = table + ".2DA";
        actions.push_back(append(file, format("%d  %d", next_row_number(game, file), kit_number)));
    }

    {
        // These two tables may be absent while the actions run. For a table with empty text,
        // SET_COL prints a message and returns without failing.
        AllowedMissing allowed({"LUABBR.2DA", "25STWEAP.2DA"});
        for (const Tp2Action& action : actions) run_nested(game, action, ctx);
    }
    tp2_set_var(kit.kit_name, std::to_string(kit_number));
    log_and_print("Added %s Kit\n", name);
}

void run_add_music(resources::GameContext& game, const Tp2Action::AddMusic& music,
                   const TextActionContext& ctx) {
    log_and_print("Adding %s Music ...\n", music.name.c_str());
    // Taken before the append, so the row and the variable carry the same number.
    int32_t number = next_row_number(game, "SONGLIST.2DA");
    std::string base = last_component(music.file);
    run_nested(game,
               append("SONGLIST.2DA", format("%d %s %s", number, music.name.c_str(), base.c_str())),
               ctx);
    run_nested(game, copy_with_backup(music.file, "music/" + base), ctx);
    tp2_set_var(music.name, std::to_string(number));
    log_and_print("Added %s Music\n", music.name.c_str());
}

}  // namespace mirel::installer
