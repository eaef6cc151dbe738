// One installation of a component as a whole: either all of it stays (its files, its log entry,
// the strings it queued and the talk-table entries it changed) or none of it does.
#pragma once

#include <optional>
#include <string>

#include "installer/language/tp2_ast.h"
#include "installer/run/install_log.h"
#include "resources/game_context.h"
#include "resources/tlk.h"

namespace mirel::installer {

class ComponentChanges {
  public:
    // Starts the component's backups (see set_backup_dir); fails, changing nothing, when they
    // cannot be started.
    ComponentChanges(resources::GameContext& game, const Tp2File& tp2, const std::string& tp2_file,
                     int component);
    ComponentChanges(const ComponentChanges&) = delete;
    ComponentChanges& operator=(const ComponentChanges&) = delete;

    // Keeps the changes and adds `entry` (none for a component that keeps no log record) to the
    // log, which is saved; fails, adding nothing, when the component's records cannot be
    // completed (the caller then rolls back).
    void commit(std::optional<LogEntry> entry);
    // Restores the component's files and takes back its strings.
    void roll_back();

  private:
    resources::GameContext& game_;
    const Tp2File& tp2_;
    std::string tp2_file_;
    int component_;
    std::string dir_;
    resources::TalkTableMark strings_;
    bool done_ = false;
};

}  // namespace mirel::installer
