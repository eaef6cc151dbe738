#include "installer/actions/function_actions.h"

#include <optional>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/function_calls.h"
#include "installer/patches/patches.h"
#include "language/translation.h"
#include "scripts/ids_table.h"

namespace mirel::installer {

namespace {

// Pops the translation table it pushed, also on failure.
class PushedTranslations {
  public:
    PushedTranslations() { dialogue::push_translation_copy(); }
    ~PushedTranslations() { dialogue::pop_translations(); }
    PushedTranslations(const PushedTranslations&) = delete;
    PushedTranslations& operator=(const PushedTranslations&) = delete;
};

void delete_one(const std::string& name, bool make_backup) {
    if (make_backup) backup_if_needed(name);
    std::string error;
    if (!platform::remove_file(name, &error))
        throw Failure(format("DELETE: cannot delete [%s]: %s", name.c_str(), error.c_str()));
}

}  // namespace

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
    ScopeSnapshot snapshot;
    run_action_list(a.actions);
}

void run_function_action(resources::GameContext&, const Tp2Action::LoadTra& a) {
    for (const Tp2Text& file : a.files) dialogue::load_tra_file(eval_text(file));
}

void run_function_action(resources::GameContext&, const Tp2Action::WithTra& a) {
    PushedTranslations pushed;
    for (const Tp2Text& file : a.files) dialogue::load_tra_file(eval_text(file));
    run_action_list(a.actions);
}

void run_function_action(resources::GameContext& game, const Tp2Action::OuterPatch& a) {
    std::string scratch = eval_text(a.text);
    run_patches(game, scratch, a.patches);
    if (!a.save.empty()) tp2_set_var(target_variable(a.save[0]), scratch);
}

void run_function_action(resources::GameContext&, const Tp2Action::InlineFile& a) {
    store_inline_file(tp2_substitute(a.name), a.content);
}

void run_function_action(resources::GameContext& game, const Tp2Action::AddJournal& a) {
    PushedTranslations pushed;
    const std::string language = variable_state().variables.contains("LANGUAGE")
                                     ? variable_state().variables.find("LANGUAGE")->second
                                     : std::string();
    for (const Tp2Text& file : a.using_files) {
        std::string name = eval_text(file);
        for (size_t at = name.find("%s"); at != std::string::npos; at = name.find("%s", at))
            name.replace(at, 2, language);
        dialogue::load_tra_file(name);
    }
    for (const StringSource& text : a.strings) dialogue::resolve_strref(game, text);
}

void run_function_action(resources::GameContext&, const Tp2Action::Clear& a) {
    if (!a.ids_only) {
        // The installer's own variables (MOD_FOLDER, LANGUAGE, ...) stay as they are now.
        VariableTable kept;
        for (const char* name : {"MOD_FOLDER", "LANGUAGE", "COMPONENT_NUMBER", "TP2_FILE_NAME",
                                 "TP2_BASE_NAME", "INTERACTIVE", "EE_LANGUAGE"}) {
            auto it = variable_state().variables.find(name);
            if (it != variable_state().variables.end()) kept.insert(*it);
        }
        const bool debug = variable_state().debug_assign;
        variable_state().reset();
        variable_state().debug_assign = debug;
        for (auto& [name, value] : kept) tp2_set_var(name, value);
    }
    scripts::ids_cache_state().reset();
}

void run_function_action(resources::GameContext&, const Tp2Action::Delete& a) {
    for (const Tp2Text& file : a.files) {
        const std::string name = eval_text(file);
        if (is_directory(name)) {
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
