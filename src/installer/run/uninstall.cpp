#include "installer/run/uninstall.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/exit_commands.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/platform_batch.h"
#include "base/text.h"

namespace mirel::installer {

namespace {

constexpr const char* kTooOld =
    "ERROR: This Mod is too old (or too new) to uninstall that component for you.\nUpgrade to "
    "the newest versions of this mod and that one and try again.\n";

bool denotes(const LogEntry& e, const std::string& tp2_file, int component) {
    return e.component == component &&
           latin1_upper(last_component(e.tp2_file)) == latin1_upper(last_component(tp2_file));
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A line feed at the very start gives no name; empty lines in between do.
        if (!(start == 0 && end == 0)) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Where the backup copy of each entry of the list lies, as backup_copy_name places it, counted in
// one pass rather than by rescanning the earlier entries for every one.
std::vector<std::string> backup_copy_names(const std::string& dir,
                                           const std::vector<std::string>& names) {
    std::unordered_map<std::string, int> uses;
    std::vector<std::string> copies;
    copies.reserve(names.size());
    for (const std::string& name : names) {
        std::string last = last_component(name);
        int k = ++uses[ascii_upper(last)];
        copies.push_back(k == 1 ? dir + "/" + last : dir + "/." + std::to_string(k) + "/" + last);
    }
    return copies;
}

// Puts back `file` from its `copy` (kept until every file is back, so that a run stopped in the
// middle can start over), or deletes it when it had none. `recorded` holds the sizes of the
// copies an interrupted installation made: a copy that is missing or short then stops the
// restore, as writing it or deleting the file would lose the original.
void restore(const std::string& dir, const std::string& file, const std::string& copy,
             const std::unordered_map<std::string, int64_t>& recorded) {
    if (platform::is_symbolic_link(copy))
        throw Failure("the backup [" + copy + "] of [" + file +
                      "] is a symbolic link: [" + file + "] is left as it is");
    remove_stale_replacement(file);
    int64_t size = file_size(copy);
    auto record = recorded.find(copy.substr(dir.size() + 1));
    if (record != recorded.end() && record->second != size)
        throw Failure("the backup [" + copy + "] of [" + file + "] is missing or short: [" + file +
                      "] is left as it is");
    if (size > 0) {
        log_or_print("  Restoring backed-up [%s]\n", copy.c_str());
        // Without backup: restoring must not be recorded as a change of whatever component's
        // list happens to be open.
        restore_from_copy(copy, file);
        return;
    }
    log_or_print("  Deleting [%s] (to restore original game condition)\n", file.c_str());
    std::string error;
    if (!platform::remove_file(file, &error))
        log_or_print("Unable to Unlink [%s]: %s", file.c_str(), error.c_str());
}

void remove_or_fail(const std::string& path) {
    std::string error;
    if (!platform::remove_file(path, &error))
        throw Failure("cannot delete [" + path + "]: " + error);
}

// What a stopped run left in a component folder besides its list: copies of files it never
// changed, and files cut short under temporary names.
void remove_leftovers(const std::string& dir, int n) {
    const std::string marker = last_component(in_progress_marker(dir, n));
    for (const std::string& entry : list_directory(dir)) {
        if (entry == "." || entry == ".." || entry == marker) continue;
        std::string path = dir + "/" + entry;
        if (platform::is_symbolic_link(path)) continue;
        if (!is_directory(path)) {
            remove_or_fail(path);
            continue;
        }
        // The ".k" folders of copies of files with equal names.
        if (entry.size() < 2 || entry[0] != '.') continue;
        for (const std::string& inner : list_directory(path))
            if (inner != "." && inner != ".." && !is_directory(path + "/" + inner))
                remove_or_fail(path + "/" + inner);
    }
}

void run_uninstall_command(const std::string& command) {
    platform::run_command(view_command(command));
}

}  // namespace

std::string comment_text(const LogEntry& entry) {
    return entry.comment ? "~" + *entry.comment + "~" : std::string();
}

std::string find_tp2(const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates) {
        if (file_size(c) > 0) return c;
        std::string last = last_component(c);
        if (file_size(last) > 0) return last;
    }
    throw Failure("TP2 not found!");
}

void uninstall_files(const Tp2File& tp2, const std::string& tp2_file, int n, bool interactive) {
    try {
        const std::string dir = tp2.backup_dir + "/" + std::to_string(n);
        const std::string list = dir + "/UNINSTALL." + std::to_string(n);
        const std::string marker = in_progress_marker(dir, n);
        const bool resuming = platform::status(marker).has_value();
        if (resuming && !platform::status(list)) {
            // Stopped before its list began (nothing was changed yet), or after the list was
            // done with (everything is back): only the leftovers remain.
            remove_leftovers(dir, n);
            remove_in_progress_marker(dir, n);
            return;
        }
        std::vector<std::string> names = split_list(load_file(list));
        const int count = static_cast<int>(names.size());
        log_and_print("Will uninstall %d files for [%s] component %d.\n", count, tp2_file.c_str(),
                      n);
        auto recorded = recorded_backup_copies(dir, n);
        if (!resuming) {
            // A run stopped while restoring starts the restore over.
            Channel out = open_replacing(marker, true);
            out.write(latin1_upper(last_component(tp2_file)) + "\n");
            out.close();
        }
        std::vector<std::string> copies = backup_copy_names(dir, names);
        for (size_t i = 0; i < names.size(); ++i) restore(dir, names[i], copies[i], recorded);
        // Every file is back in place before the list and the copies that restore it go.
        platform::commit_pending_replacements();
        remove_or_fail(list);
        for (const std::string& copy : copies)
            if (platform::status(copy)) remove_or_fail(copy);
        if (resuming) remove_leftovers(dir, n);
        remove_in_progress_marker(dir, n);
        // A TP2 that no longer has the component has no commands for it.
        for (const Tp2Component& c : tp2.components) {
            if (c.number != n) continue;
            for (const Tp2Action& action : c.actions) {
                if (const auto* a = std::get_if<Tp2Action::AtUninstall>(&action.node))
                    run_uninstall_command(a->command);
                else if (const auto* b =
                             std::get_if<Tp2Action::AtInteractiveUninstall>(&action.node);
                         b && interactive)
                    run_uninstall_command(b->command);
            }
        }
        log_and_print("Uninstalled    %d files for [%s] component %d.\n", count, tp2_file.c_str(),
                      n);
    } catch (const ExitRequest&) {
        throw;
    } catch (const std::exception& error) {
        log_and_print("Error Uninstalling [%s] component %d:\n%s\n", tp2_file.c_str(), n,
                      error.what());
    }
}

void restore_interrupted_components(const Tp2File& tp2, const std::string& tp2_file) {
    if (!is_directory(tp2.backup_dir)) return;
    std::vector<int> interrupted;
    for (const std::string& entry : list_directory(tp2.backup_dir)) {
        if (entry.empty() || entry.size() > 9 ||
            entry.find_first_not_of("0123456789") != std::string::npos)
            continue;
        int n = std::stoi(entry);
        if (platform::status(in_progress_marker(tp2.backup_dir + "/" + entry, n)))
            interrupted.push_back(n);
    }
    // Newest first, as an uninstallation takes components off.
    std::sort(interrupted.rbegin(), interrupted.rend());
    for (int n : interrupted) {
        log_and_print("\n[%s] component %d was interrupted; restoring the files it changed\n",
                      tp2_file.c_str(), n);
        uninstall_files(tp2, tp2_file, n, false);
        // Whatever the log said, its files are those from before it now.
        for (LogEntry& e : install_log_state().entries)
            if (e.state == LogState::Installed && denotes(e, tp2_file, n))
                e.state = LogState::PermanentlyUninstalled;
        save_log_checkpoint();
    }
}

bool uninstall_component(const ParseTp2& parse_tp2, const std::string& tp2_file, int n,
                         bool interactive) {
    log_or_print("uninstall: %s %d\n", tp2_file.c_str(), n);
    if (!is_installed(tp2_file, n)) {
        log_and_print("Internal Error: trying to uninstall non-installed mod component [%s] %d\n",
                      tp2_file.c_str(), n);
        return false;
    }
    std::vector<LogEntry>& entries = install_log_state().entries;
    if (is_temporarily_uninstalled(tp2_file, n)) {
        log_or_print("uninstall: %s %d already temporarily uninstalled\n", tp2_file.c_str(), n);
        for (LogEntry& e : entries) {
            if (e.state == LogState::TemporarilyUninstalled && denotes(e, tp2_file, n)) {
                e.state = LogState::PermanentlyUninstalled;
                break;
            }
        }
        return true;
    }
    bool result = true;
    for (size_t i = entries.size(); i-- > 0;) {
        LogEntry& e = entries[i];
        if (denotes(e, tp2_file, n)) {
            switch (e.state) {
                case LogState::Installed:
                    try {
                        auto tree = parse_tp2(find_tp2({e.tp2_file, tp2_file}));
                        uninstall_files(*tree, e.tp2_file, n, interactive);
                        e.state = LogState::PermanentlyUninstalled;
                        save_log_checkpoint();
                    } catch (const ExitRequest&) {
                        throw;
                    } catch (const std::exception&) {
                        log_and_print("%s", kTooOld);
                        result = false;
                    }
                    break;
                case LogState::TemporarilyUninstalled:
                    e.state = LogState::PermanentlyUninstalled;
                    break;
                case LogState::PermanentlyUninstalled:
                    log_and_print("Internal Error: mod component [%s] %d already uninstalled\n",
                                  tp2_file.c_str(), n);
                    break;
            }
            return result;
        }
        if (e.state != LogState::Installed) continue;
        log_or_print("We must temporarily uninstall [%s] component %d\n", e.tp2_file.c_str(),
                     e.component);
        try {
            auto tree = parse_tp2(find_tp2({e.tp2_file}));
            uninstall_files(*tree, e.tp2_file, e.component, false);
        } catch (const ExitRequest&) {
            throw;
        } catch (const std::exception& error) {
            log_and_print("%s[%s]\n", kTooOld, error.what());
            return false;
        }
        e.state = LogState::TemporarilyUninstalled;
        save_log_checkpoint();
    }
    return result;
}

}  // namespace mirel::installer
