#include "installer/actions/game_actions.h"

#include <optional>
#include <string>

#include "base/output.h"
#include "base/platform.h"
#include "base/exit_commands.h"
#include "installer/actions/function_actions.h"
#include "installer/actions/text_actions.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "language/translation.h"

namespace mirel::installer {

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

}  // namespace mirel::installer
