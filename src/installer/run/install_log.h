// The installation log "Mirel.log": which components of which mods are installed, oldest first.
//
// File format (text): "//" lines are comments (the three header lines and the entries of
// components uninstalled for good); every other entry is
//     ~TP2_FILE~ #language #component ~comment~
// where the comment (the component's name at install time) may be missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirel::installer {

inline constexpr const char* kInstallLogName = "Mirel.log";

enum class LogState { Installed, TemporarilyUninstalled, PermanentlyUninstalled };

struct LogEntry {
    std::string tp2_file;  // as given to the run, upper-cased (Latin-1)
    int language = 0;      // index of the chosen language, 0 when the mod has none
    int component = 0;     // position in its TP2 file, from 0
    std::optional<std::string> comment;
    LogState state = LogState::Installed;
};

struct InstallLogState {
    std::vector<LogEntry> entries;  // the InstallLog, oldest first
    // The text the last write gave the file, and the file's size and time just after. The run's
    // end writes the same text as the last component's checkpoint: a second replacement, with
    // its sync, would change nothing.
    struct Written {
        std::string text;
        int64_t size = -1;
        double mtime = 0;
    } last_written;
    void reset() {
        entries.clear();
        last_written = {};
    }
};
InstallLogState& install_log_state();

// Reads "Mirel.log" of the current directory into the log. A missing or unreadable file gives
// an empty log and the line "WARNING: parsing log [%s]: %s".
void load_log();
// Writes the log to "Mirel.log" (text mode, without backup: the log is not part of any
// component).
void save_log();
// Writes the log as it stands in the middle of a run, so that a run stopped later still knows
// what is installed: components taken off temporarily are written as uninstalled (their files
// are restored), without a message.
void save_log_checkpoint();

// Whether two TP2 names name one mod: their last path components are equal ignoring case, after
// a leading "SETUP-" is removed from each.
bool same_mod(const std::string& a, const std::string& b);

// Whether tp2_file's component counts as installed (Installed or TemporarilyUninstalled) and as
// temporarily uninstalled. Files are compared by their last path component, ignoring case.
bool is_installed(const std::string& tp2_file, int component);
bool is_temporarily_uninstalled(const std::string& tp2_file, int component);

}  // namespace mirel::installer
