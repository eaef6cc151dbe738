/*
 * Carries out the actions that define and call functions, manage variables and translations, and
 * create, move, append to or delete whole files. Each overload of run_function_action serves one
 * action type, chosen by its second parameter. Texts are evaluated when the action runs, so they
 * see the variables as they are at that moment. File changes go through write_with_backup and
 * delete_one, which record a backup first unless the action asks for none. Temporary translations
 * are held by a scope object, so they end with the action even when it throws.
 */
#include "installer/actions/function_actions.h"

#include <optional>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "base/bytes.h"
#include "base/text.h"
#include "installer/actions/copy_actions.h"
#include "installer/patches/function_calls.h"
#include "installer/patches/patches.h"
#include "language/translation.h"
#include "scripts/ids_table.h"

namespace mirel::installer {

namespace {

// The backup has to precede the removal, since afterwards there is nothing left to save. A file
// that cannot be removed is a Failure, unlike a missing one, which the DELETE action merely logs.
void delete_one(const std::string& name, bool make_backup) {
    if (make_backup) backup_if_needed(name);
    std::string error;
    if (!platform::remove_file(name, &error))
        throw Failure(format("DELETE: cannot delete [%s]: %s", name.c_str(), error.c_str()));
}

void write_with_backup(const std::string& name, std::string_view bytes, bool make_backup) {
    Channel out = make_backup ? open_for_writing(name, true) : open_without_backup(name, true);
    out.write(bytes);
    out.close();
}

// The blank resource CREATE starts from: the signature, the header size, and the offset fields
// that point at the end of the header.
struct Blank {
    const char* type;
    const char* version;
    // Must be exactly eight characters, padded with spaces where needed: CREATE puts it over eight
    // bytes, and any other length would shift the rest of the header.
    const char* signature;
    size_t size;
    std::vector<size_t> offsets;
};

// Finds the row for a type and version, ignoring letter case; an empty version accepts the first
// row of that type. "itm" with no version gives the ITM row, "itm" with "V2" gives null. The table
// is static, so the pointer stays valid after the return.
const Blank* blank_of(const std::string& type, const std::string& version) {
    static const Blank kBlanks[] = {
        {"ITM", "V1", "ITM V1  ", 0x72, {0x64, 0x6a}},
        {"SPL", "V1", "SPL V1  ", 0x72, {0x64, 0x6a}},
        {"EFF", "V2.0", "EFF V2.0", 0x110, {}},
        {"STO", "V1.0", "STORV1.0", 0x9c, {0x2c, 0x34, 0x4c, 0x70}},
    };
    for (const Blank& blank : kBlanks)
        if (latin1_upper(type) == blank.type &&
            (version.empty() || latin1_upper(version) == blank.version))
            return &blank;
    return nullptr;
}

}  // namespace

// Pushes a copy of the translations, so that files loaded while the object lives add to the
// current ones and vanish with it.
PushedTranslations::PushedTranslations() {
    dialogue::push_translation_copy();
}

// Runs on normal exit and on an exception alike, which keeps pushes and pops paired.
PushedTranslations::~PushedTranslations() {
    dialogue::pop_translations();
}

void load_using_files(const std::vector<Tp2Text>& files) {
    const std::string language = variable_state().variables.contains("LANGUAGE")
                                     ? variable_state().variables.find("LANGUAGE")->second
                                     : std::string();
    for (const Tp2Text& file : files) {
        std::string name = eval_text(file);
        // Every "%s" becomes the language name. For "tra/%s/a.tra" and "english" the match is at 4
        // and the search resumes at 11, behind the inserted text, so a name that itself contained
        // "%s" could not cause an endless loop.
        for (size_t at = name.find("%s"); at != std::string::npos;
             at = name.find("%s", at + language.size()))
            name.replace(at, 2, language);
        dialogue::load_tra_file(name);
    }
}

void run_function_action(resources::GameContext&, const Tp2Action::DefineFunction& a) {
    define_function(a);
}

void run_function_action(resources::GameContext&, const Tp2Action::DefineMacro& a) {
    define_macro(a);
}

void run_function_action(resources::GameContext& game, const Tp2Action::Launch& a) {
    run_call(game, a, nullptr);
}

void run_function_action(resources::GameContext&, const Tp2Action::Local& a) {
    run_local(a);
}

void run_function_action(resources::GameContext& game, const Tp2Action::Include& a) {
    run_include(game, a, nullptr);
}

void run_function_action(resources::GameContext&, const Tp2Action::WithScope& a) {
    // Must stay a named local: it then lives until the action list has finished or thrown.
    ScopeSnapshot snapshot;
    run_action_list(a.actions);
}

void run_function_action(resources::GameContext&, const Tp2Action::LoadTra& a) {
    // Nothing is pushed here, so the strings remain loaded after the action, in contrast to the
    // WithTra overload below.
    for (const Tp2Text& file : a.files) dialogue::load_tra_file(eval_text(file));
}

void run_function_action(resources::GameContext&, const Tp2Action::WithTra& a) {
    PushedTranslations pushed;
    for (const Tp2Text& file : a.files) dialogue::load_tra_file(eval_text(file));
    run_action_list(a.actions);
}

void run_function_action(resources::GameContext& game, const Tp2Action::OuterPatch& a) {
    // The patches work on a string in memory and no file is touched. Unless a variable to save to
    // is given, the patched text is discarded and only side effects of the patches remain.
    std::string scratch = eval_text(a.text);
    run_patches(game, scratch, a.patches);
    if (!a.save.empty()) tp2_set_var(target_variable(a.save[0]), scratch);
}

void run_function_action(resources::GameContext&, const Tp2Action::InlineFile& a) {
    // The name is substituted, but the content is stored exactly as written.
    store_inline_file(tp2_substitute(a.name), a.content);
}

void run_function_action(resources::GameContext& game, const Tp2Action::AddJournal& a) {
    PushedTranslations pushed;
    load_using_files(a.using_files);
    // Called for the effect of resolving each string; the returned reference is not needed. The
    // using files must be loaded before this.
    for (const StringSource& text : a.strings) dialogue::resolve_strref(game, text);
}

void run_function_action(resources::GameContext&, const Tp2Action::Clear& a) {
    if (!a.ids_only) {
        // The installer's own variables (MOD_FOLDER, LANGUAGE, ...) stay as they are now, set
        // again in name order.
        std::map<std::string, std::string> kept;
        for (const char* name : {"MOD_FOLDER", "LANGUAGE", "COMPONENT_NUMBER", "TP2_FILE_NAME",
                                 "TP2_BASE_NAME", "INTERACTIVE", "EE_LANGUAGE"}) {
            // Copied out before the reset below empties the variables. A name that is not set now
            // stays unset afterwards.
            auto it = variable_state().variables.find(name);
            if (it != variable_state().variables.end()) kept.insert(*it);
        }
        // This flag is a member beside the variables and not one of them, so it has to be carried
        // over the reset separately.
        const bool debug = variable_state().debug_assign;
        variable_state().reset();
        variable_state().debug_assign = debug;
        for (auto& [name, value] : kept) tp2_set_var(name, value);
    }
    // Happens in both forms of the action; with ids_only it is the only effect.
    scripts::ids_cache_state().reset();
}

void run_function_action(resources::GameContext& game, const Tp2Action::Create& a) {
    const std::string type = eval_text(a.type);
    const std::string version = a.version.empty() ? std::string() : eval_text(a.version[0]);
    const Blank* blank = blank_of(type, version);
    if (!blank) throw Failure("CREATE: unsupported type " + type + (version.empty() ? "" : " " + version));
    std::string buffer(blank->size, '\0');
    buffer.replace(0, 8, blank->signature);
    // EFF carries its signature twice, at offset 0 and again at offset 8. The string_view makes
    // this a comparison of text; two char pointers would compare addresses.
    if (std::string_view(blank->type) == "EFF") buffer.replace(8, 8, blank->signature);
    // The blank has no entries after its header, so each offset points to the end of the buffer:
    // for ITM, the fields at 0x64 and 0x6a both receive 0x72.
    for (size_t field : blank->offsets) put32(buffer, field, static_cast<uint32_t>(blank->size));
    const std::string target = "override/" + eval_text(a.name) + "." + latin1_lower(type);
    // CREATE has no source file, so both sets of variables name the target, and patches written
    // for copied files find the values they expect.
    for (const char* prefix : {"SOURCE", "DEST"}) {
        const std::string file = last_component(target);
        tp2_set_var(std::string(prefix) + "_DIRECTORY", "override");
        tp2_set_var(std::string(prefix) + "_FILESPEC", target);
        tp2_set_var(std::string(prefix) + "_FILE", file);
        tp2_set_var(std::string(prefix) + "_RES", split_ext(file).first);
        tp2_set_var(std::string(prefix) + "_EXT", latin1_lower(type));
    }
    tp2_set_var("SOURCE_SIZE", std::to_string(buffer.size()));
    run_patches(game, buffer, a.patches);
    // Written only once all patches have succeeded; a patch that throws leaves an existing file of
    // that name untouched.
    write_with_backup(target, buffer, true);
    log_only("Created [%s]\n", target.c_str());
}

void run_function_action(resources::GameContext&, const Tp2Action::CopyLarge& a) {
    const char* action = a.move ? "MOVE" : "COPY_LARGE";
    for (const auto& [source_text, destination_text] : a.pairs) {
        const std::string source = eval_text(source_text);
        const std::string destination = eval_text(destination_text);
        std::vector<std::string> files;
        if (is_directory(source)) {
            for (const std::string& entry : list_directory(source))
                if (entry != "." && entry != ".." && !is_directory(source + "/" + entry))
                    files.push_back(source + "/" + entry);
        } else if (file_size(source) > 0 || platform::status(source)) {
            files.push_back(source);
        } else {
            throw Failure(std::string(action) + ": " + source);
        }
        for (const std::string& file : files) {
            // A source folder makes the destination a folder even if it holds a single file: "a"
            // with only x.bif, copied to a new "b", gives "b/x.bif". A single source file copied
            // to a new "b" becomes the file "b".
            const bool into_directory = is_directory(destination) || files.size() > 1 ||
                                        is_directory(source);
            if (into_directory) platform::make_directory(destination, 0777);
            const std::string target =
                into_directory ? destination + "/" + last_component(file) : destination;
            // The shared pointer has to stay alive across the write, because view() refers to the
            // bytes it owns.
            const std::shared_ptr<const platform::FileBytes> bytes = load_file_bytes(file);
            write_with_backup(target, bytes->view(), a.make_backup);
            log_only("Copied [%s] to [%s]\n", file.c_str(), target.c_str());
            // The source goes only after the target has been written and closed, so a failed write
            // loses nothing.
            if (a.move) delete_one(file, a.make_backup);
        }
    }
}

void run_function_action(resources::GameContext&, const Tp2Action::AppendOuter& a) {
    const std::string file = eval_text(a.file);
    // A missing file and an empty one both start as empty content, so the action can create the
    // file. The conditions then judge this content, before anything is appended.
    std::string content = file_size(file) > 0 ? load_file(file) : std::string();
    for (const CopyCondition& condition : a.conditions)
        if (!check_condition(file, file, content, condition)) return;
    // Makes the new text start on a line of its own: "a" plus "b" gives "a", newline, "b",
    // newline, while an empty file gets no leading blank line.
    if (!content.empty() && content.back() != '\n') content += '\n';
    content += eval_text(a.text);
    content += '\n';
    write_with_backup(file, content, a.make_backup);
}

void run_function_action(resources::GameContext&, const Tp2Action::Delete& a) {
    for (const Tp2Text& file : a.files) {
        const std::string name = eval_text(file);
        if (is_directory(name)) {
            // Files are deleted one by one so that each gets its own backup; subfolders are not
            // entered.
            for (const std::string& entry : list_directory(name)) {
                const std::string path = name + "/" + entry;
                if (entry != "." && entry != ".." && !is_directory(path))
                    delete_one(path, a.make_backup);
            }
            platform::remove_directory(name);
        } else if (std::optional<platform::FileStatus> st = platform::status(name); st && st->is_regular) {
            delete_one(name, a.make_backup);
        } else {
            log_only("[%s] not present, not deleted\n", name.c_str());
        }
    }
}

}  // namespace mirel::installer
