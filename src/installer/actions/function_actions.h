// The actions of functions, macros, inclusion, scopes, translations and scratch buffers, and the
// inline files and DELETE. Action lists inside them run through run_action_list
// (installer/patches/function_calls.h).
#pragma once

#include <vector>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

#define MIREL_FUNCTION_ACTIONS(X) \
    X(DefineFunction) X(DefineMacro) X(Launch) X(Local) X(Include) X(WithScope) X(LoadTra) X(WithTra) \
    X(OuterPatch) X(InlineFile) X(AddJournal) X(Clear) X(Create) X(CopyLarge) \
    X(AppendOuter) X(Delete)

// A copy of the translation table pushed for one action's USING files, popped also on failure.
class PushedTranslations {
  public:
    PushedTranslations();
    ~PushedTranslations();
    PushedTranslations(const PushedTranslations&) = delete;
    PushedTranslations& operator=(const PushedTranslations&) = delete;
};

// Loads an action's USING files into the current table, each "%s" standing for the language.
void load_using_files(const std::vector<Tp2Text>& files);

#define MIREL_DECLARE_ACTION(Form) \
    void run_function_action(resources::GameContext& game, const Tp2Action::Form& a);
MIREL_FUNCTION_ACTIONS(MIREL_DECLARE_ACTION)
#undef MIREL_DECLARE_ACTION

}  // namespace mirel::installer
