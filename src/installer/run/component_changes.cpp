#include "installer/run/component_changes.h"

#include "base/failure.h"
#include "base/files.h"
#include "base/text.h"
#include "installer/run/uninstall.h"

namespace mirel::installer {

ComponentChanges::ComponentChanges(resources::GameContext& game, const Tp2File& tp2,
                                   const std::string& tp2_file, int component)
    : game_(game),
      tp2_(tp2),
      tp2_file_(tp2_file),
      component_(component),
      dir_(tp2.backup_dir + "/" + std::to_string(component)),
      strings_(resources::mark_talk_tables(game.tlk)) {
    try {
        set_backup_dir(tp2.backup_dir, component, latin1_upper(last_component(tp2_file)));
    } catch (...) {
        // Nothing was changed; the folder (another mod's, or an earlier installation's) is
        // not this installation's to restore from.
        clear_backup_dir();
        resources::keep_since_mark(strings_);
        done_ = true;
        throw;
    }
}

void ComponentChanges::commit(std::optional<LogEntry> entry) {
    finish_component_backups();
    std::vector<LogEntry>& log = install_log_state().entries;
    const bool recorded = entry.has_value();
    if (recorded) log.push_back(std::move(*entry));
    try {
        // The log names the component before its marker goes: a run stopped in between rolls
        // it back and takes it off the log again.
        save_log_checkpoint();
        remove_in_progress_marker(dir_, component_);
    } catch (...) {
        if (recorded) log.pop_back();
        throw;
    }
    // Later writes (restores of other components, the talk tables) are not this component's.
    clear_backup_dir();
    resources::keep_since_mark(strings_);
    done_ = true;
}

void ComponentChanges::roll_back() {
    clear_backup_dir();
    if (done_) return;
    done_ = true;
    uninstall_files(tp2_, tp2_file_, component_, false);
    resources::return_to_mark(game_.tlk, strings_);
}

}  // namespace mirel::installer
