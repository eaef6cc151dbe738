/*
 * Turns a copy specification into source and destination pairs and takes each file through one
 * path: load, check conditions, patch in memory, check the delayed conditions, write. run_copy
 * does the expansion by regular expression, glob or folder, and copy_one does the rest, setting
 * the SOURCE_* and DEST_* variables on the way so that patches can read them. Random copying loads
 * all its files first, shuffles the destinations and shares only the patching and writing steps.
 * Its shuffle draws from the single generator in state, so the outcome depends on the last seed
 * and on the draws made since.
 */
#include "installer/language/tp2_inline_files.h"
#include "resources/game_detection.h"
#include "installer/actions/copy_actions.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/glob.h"
#include "base/output.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/patches/patches.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "base/stats.h"

namespace mirel::installer {

namespace {

// One instance for the whole program, reached from outside through copy_state(). It lives on
// between actions, so a second COPY_RANDOM continues the number sequence where the first one
// stopped.
CopyState state;

// The text before the last "/" or "\", or "." when there is none.
std::string directory_part(const std::string& path) {
    // Both separators count, whichever comes last: "a\b/c.itm" gives "a\b".
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// A game resource named NAME.EXT (split at the last dot).
std::string load_game_resource(resources::GameContext& game, const std::string& file) {
    // "A.B.ITM" is asked for as name "A.B" with extension "ITM"; a name without a dot is passed
    // whole, with an empty extension.
    size_t dot = file.rfind('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    return resources::load_resource(game, true, name, ext).bytes;
}

// Every patch in order; a failure is reported under the action's name and passed on.
void patch_buffer(resources::GameContext& game, std::string& buffer,
                  const std::vector<Tp2Patch>& patches, const std::string& source,
                  const std::string& destination, const char* action) {
    try {
        // The patches change buffer in place. If one throws, the buffer may be half patched, but
        // the rethrow below takes control past the caller's write, so that state never reaches the
        // target.
        run_patches(game, buffer, patches);
    } catch (const Failure& failure) {
        log_and_print("ERROR: [%s] -> [%s] Patching Failed (%s) (%s)\n", source.c_str(),
                      destination.c_str(), action, failure.what());
        throw;
    }
}

void write_target(const std::string& source, const std::string& target, const std::string& bytes,
                  bool make_backup) {
    // Opening, writing and closing all happen inside the try, so a Failure from any of the three
    // gets the ERROR line before it passes on.
    stats::time("saving files", [&] {
        try {
            Channel out =
                make_backup ? open_for_writing(target, true) : open_replacing(target, true);
            out.write(bytes);
            out.close();
        } catch (const Failure&) {
            log_and_print("ERROR: COPY ~%s~ ~%s~ FAILED: cannot open target\n", source.c_str(),
                          target.c_str());
            throw;
        }
    });
}

// SOURCE_* or DEST_*: the directory part, the whole, the last component, that without and
// after its last dot.
void set_file_variables(const std::string& prefix, const std::string& path) {
    // For "override/sw1h01.itm" the values are "override", the whole path, "sw1h01.itm", "sw1h01"
    // and "itm". A file name without a dot sets _RES to the whole name and _EXT to the empty
    // string, so no value from the previous file lingers.
    const std::string file = last_component(path);
    const size_t dot = file.rfind('.');
    tp2_set_var(prefix + "_DIRECTORY", directory_part(path));
    tp2_set_var(prefix + "_FILESPEC", path);
    tp2_set_var(prefix + "_FILE", file);
    tp2_set_var(prefix + "_RES", dot == std::string::npos ? file : file.substr(0, dot));
    tp2_set_var(prefix + "_EXT", dot == std::string::npos ? std::string() : file.substr(dot + 1));
}

// Handles one file from variables to write. Each early return means "not copied" and is no error,
// but the variables set up to that point keep this file's values.
void copy_one(resources::GameContext& game, const CopySpec& copy_spec, const std::string& source,
              const std::string& destination) {
    // Must come before the destination is substituted, because a destination text may itself refer
    // to SOURCE_RES and the like.
    set_file_variables("SOURCE", source);
    std::string dest = tp2_substitute_vars(destination);
    // The target is known before the patches run, so that they can name it.
    const std::string planned = is_directory(dest) ? dest + "/" + last_component(source) : dest;
    set_file_variables("DEST", planned);
    // Resources are looked up in the game, while a path on disk needs a size above zero, so an
    // empty file on disk counts as absent here.
    if (copy_spec.if_exists && !(copy_spec.get_existing ? resources::resource_exists(game, source)
                                                        : file_size(source) > 0)) {
        log_only("Not copying [%s]: it does not exist\n", source.c_str());
        return;
    }
    std::string buffer =
        copy_spec.get_existing ? load_game_resource(game, source) : load_file(source);
    // Kept only when it decides whether the file is written.
    const std::string loaded = copy_spec.but_only ? buffer : std::string();
    // The size as loaded; patches that grow or shrink the buffer do not update it.
    tp2_set_var("SOURCE_SIZE", std::to_string(buffer.size()));

    // IF, UNLESS and IF_SIZE_IS see the file as loaded; IF_EVAL sees what the patches read,
    // unless the mod asks for it to be decided first.
    const bool eval_first = eval_state().no_if_eval_bug;
    auto decided_after = [&](const CopyCondition& c) {
        return !eval_first && std::holds_alternative<CopyCondition::IfEval>(c.node);
    };
    // A veto in this pass returns before any patch has run, so the patches have no side effects
    // for this file.
    for (const CopyCondition& condition : copy_spec.conditions)
        if (!decided_after(condition) && !check_condition(source, dest, buffer, condition)) return;
    patch_buffer(game, buffer, copy_spec.patches, source, dest, "COPY");
    // Each condition is checked in exactly one of the two passes, since both use the same
    // predicate. By now the patches have run, and variables they set stay set even if the file is
    // vetoed here.
    for (const CopyCondition& condition : copy_spec.conditions)
        if (decided_after(condition) && !check_condition(source, dest, buffer, condition)) return;

    // Worked out again rather than taken from planned, because the patches have run in between and
    // the answer of is_directory may have changed.
    std::string target = is_directory(dest) ? dest + "/" + last_component(source) : dest;
    // This test precedes the inline one, so an unchanged buffer is not stored under an inline name
    // either.
    if (copy_spec.but_only && buffer == loaded) {
        log_only("Not copying [%s] to [%s]: no change\n", source.c_str(), target.c_str());
        return;
    }
    // An inline name stays in memory, with "-" or without.
    if (is_inline_target(target)) {
        store_inline_file(target, std::move(buffer));
        return;
    }
    // Without a result to write, the action has still loaded, checked and patched the file, which
    // serves patches that only read values into variables.
    if (!copy_spec.write_result) return;
    write_target(source, target, buffer, copy_spec.make_backup);
    if (copy_spec.make_backup)
        log_only("Copied [%s] to [%s]\n", source.c_str(), target.c_str());
    else
        log_only("Copied [%s] to [%s] (NO BACKUP MADE!)\n", source.c_str(), target.c_str());
}

// Each match takes over its pair's destination unchanged; copy_one adds the file name if that is a
// folder. The reversal covers the whole list: pairs P and Q matching p1, p2 and q1 yield q1, p2,
// p1.
std::vector<FilePair> expand_glob(const std::vector<FilePair>& pairs) {
    std::vector<FilePair> found;
    for (const FilePair& pair : pairs) {
        log_only("Calling Arch.glob: %s\n", pair.source.c_str());
        glob(pair.source, [&](const std::string& file) {
            log_only("Callback from Arch.glob: %s\n", file.c_str());
            found.push_back({file, pair.destination});
        });
        log_only("Arch.glob returned.\n");
    }
    std::reverse(found.begin(), found.end());
    return found;
}

// The plain files of override that the index does not list (under any letter case), sorted.
std::vector<std::string> override_only_names(const std::vector<std::string>& index_names) {
    // The set does double duty: it holds the index's names, and each accepted entry is inserted
    // too. Of two override files that differ only in letter case, the first one listed is
    // therefore kept.
    std::unordered_set<std::string> listed;
    listed.reserve(index_names.size());
    for (const std::string& name : index_names) listed.insert(ascii_upper(name));
    std::vector<std::string> names;
    for (const std::string& entry : list_directory("override"))
        if (entry != "." && entry != ".." && !is_directory("override/" + entry) &&
            listed.insert(ascii_upper(entry)).second)
            names.push_back(entry);
    std::sort(names.begin(), names.end());
    return names;
}

// The index's names that match, last listed first; with_override adds the plain files of
// override, after them.
std::vector<FilePair> expand_regexp(resources::GameContext& game,
                                    const std::vector<FilePair>& pairs, bool with_override) {
    // Both name lists are built once and reused for all pairs. A resource matched by two pairs
    // appears twice in the result, once for each destination.
    std::vector<std::string> names = resources::all_resource_names(game.key);
    std::vector<std::string> loose;
    if (with_override) loose = override_only_names(names);
    std::vector<FilePair> result;
    for (const FilePair& pair : pairs) {
        Regex re = Regex::compile(pair.source, true);
        size_t first = result.size();
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            // The match is tried at position 0, so a pattern has to fit from the start of the
            // name. Names that do not match are skipped before the check below and so cannot make
            // the action fail.
            if (!re.match_at(*name, 0)) continue;
            // A name from the game's own index must not lead outside the destination folder.
            resources::require_safe_resource_name(*name, game.game_dir + "/chitin.key");
            result.push_back({*name, pair.destination + "/" + *name});
        }
        for (const std::string& name : loose)
            if (re.match_at(name, 0)) result.push_back({name, pair.destination + "/" + name});
        // A pattern that matched nothing is kept as an ordinary pair, so its text goes on to
        // copy_one as a plain name instead of being dropped silently.
        if (result.size() == first) result.push_back(pair);
    }
    return result;
}

// Merge sort, so that a comparison answering at random still ends with every element in place.
void random_merge_sort(std::vector<std::string>& items, size_t begin, size_t end,
                       std::vector<std::string>& scratch) {
    // Ranges are half open, and none or one element is already sorted. Three elements split into
    // [0,1) and [1,3).
    if (end - begin < 2) return;
    size_t middle = begin + (end - begin) / 2;
    random_merge_sort(items, begin, middle, scratch);
    random_merge_sort(items, middle, end, scratch);
    // One scratch vector serves the whole recursion, so it can be cleared only after both halves
    // are finished with it.
    scratch.clear();
    size_t left = begin, right = middle;
    // A draw is made only while both halves still have elements. Two files thus take exactly one
    // draw: an even number turns A, B into B, A, an odd one leaves them. Changing the number of
    // draws would change the permutations a given seed produces.
    while (left < middle && right < end) {
        // An even draw says the left one is greater, so the right one goes first.
        if (state.generator() % 2 == 0)
            scratch.push_back(std::move(items[right++]));
        else
            scratch.push_back(std::move(items[left++]));
    }
    while (left < middle) scratch.push_back(std::move(items[left++]));
    while (right < end) scratch.push_back(std::move(items[right++]));
    std::move(scratch.begin(), scratch.end(), items.begin() + static_cast<ptrdiff_t>(begin));
}

// Visitor with one overload for each kind of condition; std::visit does not compile if an
// alternative is left without one. The members are references, so an object must not outlive the
// call that builds it.
struct ConditionCheck {
    const std::string& source;
    const std::string& destination;
    const std::string& buffer;

    // A plain, case-sensitive byte search, not a regular expression. An empty text is found in
    // every buffer.
    bool operator()(const CopyCondition::IfContains& c) const {
        const std::string wanted = tp2_substitute(c.text);
        if (buffer.find(wanted) != std::string::npos) return true;
        log_only("Not copying [%s] to [%s] because it does NOT contain [%s]\n", source.c_str(),
                 destination.c_str(), wanted.c_str());
        return false;
    }
    bool operator()(const CopyCondition::UnlessContains& c) const {
        const std::string wanted = tp2_substitute(c.text);
        if (buffer.find(wanted) == std::string::npos) return true;
        log_only("Not copying [%s] to [%s] because it DOES contain [%s]\n", source.c_str(),
                 destination.c_str(), wanted.c_str());
        return false;
    }
    bool operator()(const CopyCondition::IfSizeIs& c) const {
        if (static_cast<int64_t>(buffer.size()) == c.size) return true;
        log_only("Not copying [%s] to [%s] because size is %lld, NOT %lld\n", source.c_str(),
                 destination.c_str(), static_cast<long long>(buffer.size()),
                 static_cast<long long>(c.size));
        return false;
    }
    // Looks at the variables and not at the buffer, which is why the moment of the call matters
    // for this kind alone.
    bool operator()(const CopyCondition::IfEval& c) const {
        if (expr_is_true(eval_expr(c.expression))) return true;
        // The value is not kept; this line is reached only when the expression is false, hence the
        // constant 0.
        log_only("Not copying [%s] to [%s] because condition evaluates to %ld\n", source.c_str(),
                 destination.c_str(), 0L);
        return false;
    }
};

}  // namespace

// Returns to the seed that the generator is also constructed with, so a reset state behaves like a
// fresh one.
void CopyState::reset() {
    generator.seed(0);
}
CopyState& copy_state() {
    return state;
}

bool check_condition(const std::string& source, const std::string& destination,
                     const std::string& buffer, const CopyCondition& condition) {
    return std::visit(ConditionCheck{source, destination, buffer}, condition.node);
}

void run_copy(resources::GameContext& game, const CopySpec& copy_spec) {
    log_progress(format("Copying %d file(s) ...\n", static_cast<int>(copy_spec.file_pairs.size())));
    // Sources are texts like the destinations.
    std::vector<FilePair> written = copy_spec.file_pairs;
    // Only sources are substituted here. Destinations wait for copy_one, where the SOURCE_*
    // variables of the individual file are known.
    for (FilePair& pair : written) pair.source = tp2_substitute_vars(pair.source);
    std::vector<FilePair> pairs = written;
    // Together with a regular expression, use_glob does not mean globbing: it asks for the loose
    // files of override as well.
    if (copy_spec.get_existing && copy_spec.use_regexp)
        pairs = expand_regexp(game, written, copy_spec.use_glob);
    else if (copy_spec.use_glob)
        pairs = expand_glob(written);
    for (const FilePair& pair : pairs) {
        if (!is_directory(pair.source)) {
            copy_one(game, copy_spec, pair.source, pair.destination);
            continue;
        }
        // A folder is copied one level deep. The directory test skips subfolders, and with them
        // "." and "..".
        for (const std::string& entry : list_directory(pair.source)) {
            std::string path = pair.source + "/" + entry;
            if (!is_directory(path))
                copy_one(game, copy_spec, path, pair.destination + "/" + entry);
        }
    }
}

void run_copy_random(resources::GameContext& game, const Tp2Action::CopyRandom& action) {
    log_progress(format("Randomizing %d file(s) ...\n", static_cast<int>(action.files.size())));
    // Every file is read before any is written: a destination may be another file's source.
    std::vector<std::string> buffers;
    std::vector<std::string> destinations;
    for (const std::string& file : action.files) {
        buffers.push_back(load_game_resource(game, file));
        destinations.push_back("override/" + file);
    }
    std::vector<std::string> scratch;
    // Only the destinations are shuffled; buffers stay parallel to action.files, so index k below
    // joins a file's contents with its new name.
    random_merge_sort(destinations, 0, destinations.size(), scratch);

    for (size_t k = 0; k < buffers.size(); ++k) {
        const std::string& file = action.files[k];
        const std::string& destination = destinations[k];
        // Files are patched and written one at a time, so if the patches fail on the third file,
        // the first two are already written.
        patch_buffer(game, buffers[k], action.patches, file, destination, "COPY_RANDOM");
        write_target(file, destination, buffers[k], true);
        log_only("Copied [%s] to [%s]\n", file.c_str(), destination.c_str());
    }
}

void random_seed(int32_t seed) {
    // The conversion wraps negative seeds modulo 2^32: -1 seeds with 4294967295.
    state.generator.seed(static_cast<uint32_t>(seed));
}

bool run_copy_action(resources::GameContext& game, const Tp2Action& action) {
    if (const auto* copy = std::get_if<Tp2Action::Copy>(&action.node)) {
        run_copy(game, *copy);
    } else if (const auto* random = std::get_if<Tp2Action::CopyRandom>(&action.node)) {
        run_copy_random(game, *random);
    } else if (const auto* seed = std::get_if<Tp2Action::RandomSeed>(&action.node)) {
        random_seed(seed->seed);
    } else {
        return false;
    }
    return true;
}

}  // namespace mirel::installer
