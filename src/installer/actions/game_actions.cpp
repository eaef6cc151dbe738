/*
 * Runs the actions that edit the game's index, archives, IDS tables and talk table, and the one
 * that runs a console command. Names and numbers are evaluated when the action runs. Where a
 * change touches both the in-memory GameContext and a file, the two are kept in step: the key's
 * lookup is rebuilt after entries go, and an open archive is dropped before its file is rewritten.
 * Spells and projectiles share one path: read the table afresh, reuse or choose a number, append
 * the symbol, copy the resource, then set a variable named after the symbol.
 */
#include "installer/actions/game_actions.h"

#include <optional>
#include <string>

#include <algorithm>

#include "base/channel.h"
#include "base/exit_commands.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"
#include "installer/actions/copy_actions.h"
#include "installer/actions/function_actions.h"
#include "installer/actions/text_actions.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "language/translation.h"
#include "resources/biff_archive.h"
#include "resources/game_detection.h"
#include "resources/key_index.h"
#include "scripts/ids_table.h"

namespace mirel::installer {

namespace {

void write_with_backup(const std::string& file, std::string_view bytes) {
    // The second argument asks for a backup of the old file. The explicit close ends the write
    // before the caller logs success.
    Channel out = open_for_writing(file, true);
    out.write(bytes);
    out.close();
}

// A KEY's name for an archive, as the loader reads it: "/" for "\" and ":".
std::string archive_path(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    std::replace(name.begin(), name.end(), ':', '/');
    return name;
}

// The archive of the index that `wanted` names, with or without its directory, or nothing.
const resources::BiffEntry* listed_archive(const resources::KeyIndex& key,
                                           const std::string& wanted) {
    // Both names are compared in upper case with "/" separators. "areas.bif" has no "/", so it
    // also matches a listed "data\AREAS.BIF" by its last component, while "data\areas.bif" must
    // equal the whole listed name. The first match wins, and the returned pointer is good only
    // while key.biffs stays unchanged.
    const std::string upper = ascii_upper(archive_path(wanted));
    const bool bare = upper.find('/') == std::string::npos;
    for (const resources::BiffEntry& biff : key.biffs) {
        const std::string listed = ascii_upper(archive_path(biff.name));
        if (listed == upper || (bare && last_component(listed) == upper)) return &biff;
    }
    return nullptr;
}

// The game's table NAME.IDS (override first), parsed afresh: the cached tables may be older
// than the file.
scripts::IdsTable read_ids(resources::GameContext& game, const std::string& name) {
    return scripts::parse_ids(name, resources::load_resource(game, true, name, "IDS").bytes,
                              game.has_subrace_ids);
}

// Appends "number symbol" to override's copy of the table, with backup, and drops the cached
// tables so that scripts compiled after this see the symbol.
void add_ids_line(resources::GameContext& game, const std::string& file, int32_t number,
                  const std::string& symbol) {
    // The append carries no conditions, so callers decide beforehand whether the line is needed.
    Tp2Action::Append append;
    append.file = file;
    append.text = std::to_string(number) + " " + symbol;
    run_append(game, append);
    scripts::ids_cache_state().reset();
}

// The spell resource a SPELL.IDS number stands for (2304: SPWI304), or nothing for a number
// outside the four spell kinds.
std::optional<std::string> spell_resref(int32_t number) {
    static constexpr const char* kPrefixes[] = {"SPPR", "SPWI", "SPIN", "SPCL"};
    // 2304 splits into type 2, level 3 and k 4. The check below must come before the prefix
    // lookup: 5101 gives type 5, which would index past kPrefixes.
    const int32_t type = number / 1000, level = number / 100 % 10, k = number % 100;
    if (number < 0 || type < 1 || type > 4) return std::nullopt;
    return format("%s%d%02d", kPrefixes[type - 1], level, k);
}

// Copies source to target as one pair of a COPY with the given patches and modifiers.
void copy_as_one_pair(resources::GameContext& game, CopySpec copy, const std::string& source,
                      const std::string& target) {
    // The spec was passed by value, so the caller's parsed action keeps its own settings. Its
    // patches still apply, but only to the pair given here.
    copy.get_existing = false;
    copy.use_regexp = false;
    copy.use_glob = false;
    copy.file_pairs = {FilePair{source, target}};
    run_copy(game, copy);
}

}  // namespace

void run_function_action(resources::GameContext& game, const Tp2Action::StringSetEvaluate& a) {
    // The table is copied only for an action that loads files into it.
    std::optional<PushedTranslations> pushed;
    // The pushed table stays until the function returns, so the index, the reference and the
    // STRING_SET below all see the loaded files.
    if (!a.using_files.empty()) {
        pushed.emplace();
        load_using_files(a.using_files);
    }
    // The action becomes a plain STRING_SET. The index is passed as decimal text, which
    // run_string_set reads back as a number instead of searching for it as a string.
    Tp2Action::StringSet set;
    set.old_text = std::to_string(eval_expr(a.index));
    set.new_text = a.new_text;
    // The reference is followed here and not left to run_string_set, so that the text it leads to
    // also goes through the substitution below.
    if (const auto* ref = std::get_if<dialogue::TraRef>(&a.new_text))
        set.new_text = dialogue::follow_translation(ref->number);
    // A #strref is left for STRING_SET to refuse.
    if (auto* literal = std::get_if<dialogue::Literal>(&set.new_text)) {
        // Only the copy in `set` is expanded, so the action's own text keeps its variables for a
        // later run.
        resources::LocalString& s = literal->value;
        for (std::string* part : {&s.text, &s.sound, &s.female_text, &s.female_sound})
            *part = tp2_substitute(*part);
    }
    run_string_set(game, set);
}

// A non-zero exit status does not fail the action. It is stored when a status variable was given
// and otherwise dropped.
void run_function_action(resources::GameContext&, const Tp2Action::AtNow& a) {
    const std::string command = view_command(eval_text(a.command));
    log_only("Running [%s]\n", command.c_str());
    const int status = platform::run_command(command);
    if (!a.status.empty()) tp2_set_var(target_variable(a.status[0]), std::to_string(status));
}

// Entries are removed in memory first and chitin.key is written once at the end, or not at all
// when no name matched.
void run_function_action(resources::GameContext& game, const Tp2Action::DisableFromKey& a) {
    bool changed = false;
    for (const Tp2Text& text : a.resources) {
        const std::string name = eval_text(text);
        const auto [res, ext] = split_ext(name);
        const std::string upper_res = ascii_upper(res), upper_ext = ascii_upper(ext);
        std::vector<resources::ResourceEntry>& entries = game.key.resources;
        const size_t before = entries.size();
        // Name and type must both match, so "sw1h01.itm" leaves a SW1H01 of another type in place.
        // Duplicates go together, and an unchanged size afterwards tells that nothing matched.
        std::erase_if(entries, [&](const resources::ResourceEntry& e) {
            return ascii_upper(e.name) == upper_res &&
                   ascii_upper(resources::extension_of_type(e.type)) == upper_ext;
        });
        if (entries.size() == before) {
            log_only("[%s] not in chitin.key\n", name.c_str());
            continue;
        }
        changed = true;
    }
    if (!changed) return;
    // Erasing shifts the later entries, so the lookup has to be rebuilt before the index is
    // searched again.
    resources::rebuild_lookup(game.key);
    Channel out = open_for_writing(game.game_dir + "/chitin.key", true);
    resources::write_key(game.key, out);
}

void run_function_action(resources::GameContext& game, const Tp2Action::DecompressBiff& a) {
    for (const Tp2Text& text : a.archives) {
        const std::string name = eval_text(text);
        const resources::BiffEntry* biff = listed_archive(game.key, name);
        if (!biff) {
            log_only("[%s] not in chitin.key\n", name.c_str());
            continue;
        }
        // The same form of the name finds the file and later drops the archive from biff_cache.
        const std::string path = archive_path(biff->name);
        const std::string file = resources::archive_file(game, path);
        std::optional<std::string> plain;
        try {
            // No value means the archive is already plain, which is logged and skipped. A Failure
            // ends the whole action, with the archives before this one already rewritten.
            plain = resources::decompressed_archive(load_file(file), file);
        } catch (const Failure& failure) {
            throw Failure("DECOMPRESS_BIFF: " + std::string(failure.what()));
        }
        if (!plain) {
            log_only("[%s] is not compressed\n", file.c_str());
            continue;
        }
        // The open archive reads the compressed file; the next lookup opens the new one.
        game.biff_cache.erase(path);
        write_with_backup(file, *plain);
        log_only("Decompressed [%s]: %zu bytes\n", file.c_str(), plain->size());
    }
}

void run_function_action(resources::GameContext& game, const Tp2Action::AddSpell& a) {
    const std::string file = eval_text(a.file);
    const std::string identifier = eval_text(a.identifier);
    const int32_t type = eval_expr(a.type), level = eval_expr(a.level);
    // With type 1 to 4 and level 1 to 9 the numbers tried below run from 1101 to 4999, so
    // spell_resref has a value for each and can be dereferenced without a test.
    if (type < 1 || type > 4)
        throw Failure(format("ADD_SPELL: type %d of %s is not 1 to 4", type, identifier.c_str()));
    if (level < 1 || level > 9)
        throw Failure(format("ADD_SPELL: level %d of %s is not 1 to 9", level, identifier.c_str()));
    const scripts::IdsTable spells = read_ids(game, "SPELL");
    std::optional<std::string> resref;
    // A known identifier keeps its number, and the given type and level no longer choose the
    // resource: an entry 2304 leads to SPWI304 again.
    if (const scripts::IdsEntry* known = spells.find_name(identifier)) {
        resref = spell_resref(known->number);
        if (!resref)
            throw Failure(format("ADD_SPELL: %s = %d in SPELL.IDS names no spell resource",
                                 identifier.c_str(), known->number));
    } else {
        // Type 2 and level 3 try 2301 to 2399. A number is passed over if the table lists it or
        // its .SPL exists, so a spell that SPELL.IDS does not mention is not overwritten. The
        // first free number sets resref and thereby ends the loop.
        for (int32_t k = 1; k <= 99 && !resref; ++k) {
            const int32_t number = type * 1000 + level * 100 + k;
            const std::string candidate = *spell_resref(number);
            if (spells.find_number(number) || resources::resource_exists(game, candidate + ".SPL"))
                continue;
            add_ids_line(game, "spell.ids", number, identifier);
            resref = candidate;
        }
        if (!resref) throw Failure(format("ADD_SPELL: no free number for %s", identifier.c_str()));
    }
    // The variable receives the resource name, not the number, and only once the copy has
    // returned.
    copy_as_one_pair(game, a.copy, file, "override/" + *resref + ".spl");
    tp2_set_var(identifier, *resref);
}

void run_function_action(resources::GameContext& game, const Tp2Action::AddProjectile& a) {
    const std::string file = eval_text(a.file);
    const std::string base = split_ext(last_component(file)).first;
    // The file name without its extension names the .pro and, when no identifier is given, the
    // symbol too.
    const std::string identifier = a.identifier.empty() ? base : eval_text(a.identifier[0]);
    const scripts::IdsTable projectiles = read_ids(game, "PROJECTL");
    int32_t number = 0;
    // Installed again over a table that has it, the projectile keeps its number.
    if (const scripts::IdsEntry* known = projectiles.find_name(identifier)) {
        number = known->number;
    } else {
        // Takes one more than the highest number and leaves gaps unfilled: 300 gives 301, and an
        // empty table gives 1.
        for (const scripts::IdsEntry& entry : projectiles.entries())
            number = std::max(number, entry.number);
        if (number == INT32_MAX)
            throw Failure("ADD_PROJECTILE: no number after " + std::to_string(number));
        ++number;
        add_ids_line(game, "projectl.ids", number, identifier);
        // MISSILE.IDS gets a number one higher than PROJECTL.IDS: 301 there is 302 here.
        if (resources::resource_exists(game, "MISSILE.IDS"))
            add_ids_line(game, "missile.ids", number + 1, identifier);
    }
    copy_as_one_pair(game, CopySpec{}, file, "override/" + base + ".pro");
    tp2_set_var(identifier, std::to_string(number));
}

}  // namespace mirel::installer
