// The component actions that change game tables, scripts, dialogues and talk-table strings rather
// than copy files: APPEND, APPEND_COL and the column setting of ADD_KIT, ADD_KIT, ADD_MUSIC,
// EXTEND_TOP / EXTEND_BOTTOM, COMPILE, STRING_SET and MKDIR. Every file they change is written
// through open_for_writing, so it is backed up and listed for the running component; every
// error is a Failure, which makes the install run roll the component back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

// What these actions need from the install run, as plain data.
struct TextActionContext {
    // The chosen language's directory, which stands for "%s" in USING and AUTO_TRA paths;
    // nothing when no language is chosen.
    std::optional<std::string> language_directory;
    // The AUTO_TRA directories of the TP2 file, in order.
    std::vector<std::string> auto_tra_directories;
    // Runs a nested action through the install run's dispatcher: the COPY that ADD_KIT and
    // ADD_MUSIC make. Unset, that copy is made here (one file, with backup, with COPY's messages).
    std::function<void(const Tp2Action&)> run_action;
    // The read phase and then the patches of an EXTEND, applied to the source text in order.
    // Unset, an EXTEND with patches fails.
    std::function<std::string(const std::string& text, const std::vector<Tp2Patch>& patches)>
        apply_patches;
};

// The AUTO_TRA directories of a parsed TP2 file, for the context.
std::vector<std::string> auto_tra_directories(const Tp2File& tp2);

// Runs action when it is one of the actions above and returns true; returns false, doing
// nothing, for any other action.
bool run_text_action(resources::GameContext& game, const Tp2Action& action,
                     const TextActionContext& ctx);

void run_append(resources::GameContext& game, const Tp2Action::Append& action);
void run_append_col(resources::GameContext& game, const Tp2Action::AppendCol& action);
void run_set_col(resources::GameContext& game, const Tp2Action::SetCol& action);
void run_string_set(resources::GameContext& game, const Tp2Action::StringSet& action);
void run_mkdir(const Tp2Action::Mkdir& action);

// file with every "%s" replaced by the language directory, which is read as a replacement
// template (so "\\" in it stands for one backslash); file itself without a language.
std::string with_language_directory(const TextActionContext& ctx, const std::string& file);

}  // namespace mirel::installer
