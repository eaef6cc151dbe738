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
#include "installer/actions/function_actions.h"
#include "installer/actions/text_actions.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "language/translation.h"
#include "resources/biff_archive.h"
#include "resources/key_index.h"

namespace mirel::installer {

namespace {

void write_with_backup(const std::string& file, std::string_view bytes) {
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
    const std::string upper = ascii_upper(archive_path(wanted));
    const bool bare = upper.find('/') == std::string::npos;
    for (const resources::BiffEntry& biff : key.biffs) {
        const std::string listed = ascii_upper(archive_path(biff.name));
        if (listed == upper || (bare && last_component(listed) == upper)) return &biff;
    }
    return nullptr;
}

}  // namespace

void run_function_action(resources::GameContext& game, const Tp2Action::StringSetEvaluate& a) {
    // The table is copied only for an action that loads files into it.
    std::optional<PushedTranslations> pushed;
    if (!a.using_files.empty()) {
        pushed.emplace();
        load_using_files(a.using_files);
    }
    Tp2Action::StringSet set;
    set.old_text = std::to_string(eval_expr(a.index));
    set.new_text = a.new_text;
    if (const auto* ref = std::get_if<dialogue::TraRef>(&a.new_text))
        set.new_text = dialogue::follow_translation(ref->number);
    // A #strref is left for STRING_SET to refuse.
    if (auto* literal = std::get_if<dialogue::Literal>(&set.new_text)) {
        resources::LocalString& s = literal->value;
        for (std::string* part : {&s.text, &s.sound, &s.female_text, &s.female_sound})
            *part = tp2_substitute(*part);
    }
    run_string_set(game, set);
}

void run_function_action(resources::GameContext&, const Tp2Action::AtNow& a) {
    const std::string command = view_command(eval_text(a.command));
    log_only("Running [%s]\n", command.c_str());
    const int status = platform::run_command(command);
    if (!a.status.empty()) tp2_set_var(target_variable(a.status[0]), std::to_string(status));
}

void run_function_action(resources::GameContext& game, const Tp2Action::DisableFromKey& a) {
    bool changed = false;
    for (const Tp2Text& text : a.resources) {
        const std::string name = eval_text(text);
        const auto [res, ext] = split_ext(name);
        const std::string upper_res = ascii_upper(res), upper_ext = ascii_upper(ext);
        std::vector<resources::ResourceEntry>& entries = game.key.resources;
        const size_t before = entries.size();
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
        const std::string path = archive_path(biff->name);
        const std::string file = resources::archive_file(game, path);
        std::optional<std::string> plain;
        try {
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

}  // namespace mirel::installer
