// Taking installed components off again: restoring one component's files from its backup
// directory, and the walk over the installation log that first takes newer components off
// (they are put back at the end of the install run).
//
// Backup directory of component n: the TP2's backup_dir + "/" + n, holding
//     UNINSTALL.n   one line (path as written, then LF) per file the component wrote with backup
//     <name>        the earlier content of each listed file that existed with content, under its
//                   last path component; the k-th listed file with an equal last component lies
//                   in the sub-folder ".k" (see backup_copy_name)
//     IN_PROGRESS.n while the component's files are being changed or restored: its owner, then
//                   "size name" for each copy made (see set_backup_dir)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/run/install_log.h"
#include "installer/language/tp2_ast.h"

namespace mirel::installer {

// Reads and parses a TP2 file by name (parse_tp2_kept, or a stand-in in tests).
using ParseTp2 = std::function<std::shared_ptr<const Tp2File>(const std::string&)>;

// Removes component `component` of tp2_file, taking every newer installed component off
// temporarily first (newest first). False when it is not installed or a TP2 needed for the walk
// cannot be found or parsed.
bool uninstall_component(const ParseTp2& parse_tp2, const std::string& tp2_file, int component,
                         bool interactive);

// Restores the files of one component from its backup directory, deletes the files it created
// and runs its uninstall-time commands (the interactive ones only when `interactive`). Never
// fails: its errors are reported and end it early.
void uninstall_files(const Tp2File& tp2, const std::string& tp2_file, int component,
                     bool interactive);

// Rolls back, newest first, every component of tp2 whose files a stopped run was changing (its
// in-progress marker is still in its backup folder), whatever the log says, and records them in
// the log as not installed.
void restore_interrupted_components(const Tp2File& tp2, const std::string& tp2_file);
// A log entry's comment as messages show it: "~" + text + "~", or "" without one.
std::string comment_text(const LogEntry& entry);

// The first candidate that exists with content, as written or as its last path component in
// the current directory. Fails with "TP2 not found!".
std::string find_tp2(const std::vector<std::string>& candidates);

}  // namespace mirel::installer
