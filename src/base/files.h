// Whole-file reading with its size limits, and writing with the backup and UNINSTALL record of the
// current installer component taken first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/platform.h"

namespace mirel {

// The most bytes whose every offset fits the 32-bit fields of the games' formats, as the readers
// take them (signed, like the offsets of TP2 patches): a larger file could not be addressed whole.
inline constexpr int64_t kMaxFileSize = 2147483647;

// The whole content of name. Fails (after its ERROR line) when the file is missing, unreadable or
// larger than kMaxFileSize; a 0-byte file gives a warning and empty content.
std::string load_file(const std::string& name);
// load_file for large files that are read in parts: the bytes are mapped into memory, not copied.
std::shared_ptr<const platform::FileBytes> load_file_bytes(const std::string& name);
// load_file with text-mode reading: CR LF line ends become LF.
std::string load_text_file(const std::string& name);
// Size in bytes; 0 when the file does not exist or cannot be examined.
int64_t file_size(const std::string& name);
bool is_directory(const std::string& name);
// Creates dir and its missing parents; fails with "<failure> [<folder>]: <error text>".
void make_directories(const std::string& dir, const std::string& failure);
// Entry names, "." and ".." included, in the reverse of the system's order.
std::vector<std::string> list_directory(const std::string& name);
// (name without extension, extension) of the last path component ("/", "\" and ":" separate).
std::pair<std::string, std::string> split_ext(std::string_view name);
// The last path component ("/", "\" and ":" separate).
std::string last_component(std::string_view name);

// Content that reads of a name find before the disk (the installer's inline files): load_file,
// load_text_file and file_size consult it; null when it holds no such name.
using FileOverlay = const std::string* (*)(const std::string& name);
void set_file_overlay(FileOverlay overlay);

// Fails when name holds a control character (a byte below space): a line feed would split its
// line of an UNINSTALL list, and no game or mod file is named so.
void refuse_control_characters(std::string_view name);

// Records and backs up name, then opens it for replacing (open_replacing).
Channel open_for_writing(const std::string& name, bool binary);
// Replaces name with content as open_for_writing does (the backup is made now), but while the
// component's replacements are batched the bytes stay in memory: load_file, load_text_file and
// file_size answer from them, and anything else that looks name up, lists a folder or runs
// another program writes them out first, as the batch's end does. A run of changes to one file
// then costs one write. Without a batch the bytes are written at once.
void write_held(const std::string& name, std::string content);
// The bytes held for name by write_held, or null when none are (or an inline file hides them).
// Valid until the next look at any file.
const std::string* held_bytes(const std::string& name);
// A run of changes to one held file, without copying it: when the bytes held for name are the
// ones load_file(read_as) gives and the backup of name is made, logs what load_file(read_as)
// would, lends them to change, which changes them in place (leaving them as write_held(name,
// changed bytes) would) and must not look at any file, and returns true; otherwise calls nothing
// and returns false. mark is the caller's own note about the bytes, false whenever write_held
// holds others.
bool change_held(const std::string& read_as, const std::string& name,
                 const std::function<void(std::string& bytes, bool& mark)>& change);
// Opens name for replacing, without backup: the bytes go to a temporary file beside it, which
// close() renames over name, keeping name's permissions. A channel given up before close()
// leaves name as it was. With `durable` the bytes reach the disk before the rename.
Channel open_replacing(const std::string& name, bool binary, bool durable = false);
// Puts the backup copy `copy` back as name, replacing it whole, keeping name's permissions and
// keeping the copy. Where both lie on one file system no bytes are written (the restored file
// is another name of the copy), so that a full disk does not stop a rollback.
void restore_from_copy(const std::string& copy, const std::string& name);
// Removes what a run stopped while replacing name left under the temporary name beside it.
void remove_stale_replacement(const std::string& name);
// Opens without backup, in place (compiled and decompiled scripts, which keep what was written
// before a failure).
Channel open_without_backup(const std::string& name, bool binary);
// Writes the whole content to name, without backup, in binary mode.
void write_file_without_backup(const std::string& name, std::string_view content);

// Starts the backups of installer component n in dir + "/" + n: creates the folder with its
// missing parents, claims dir for `owner` (when given; a folder that another owner claimed
// fails), writes the in-progress marker and begins the UNINSTALL list. Fails, having changed no
// game file, when any of it cannot be done, or when the list of an earlier installation of the
// component is still there.
void set_backup_dir(const std::string& dir, int n, const std::string& owner = "");
// Sets the backup directory without an UNINSTALL list (the --backup option).
void set_plain_backup_dir(const std::string& dir);
// Closes the UNINSTALL list and clears the backup directory.
void clear_backup_dir();
// Closes the current component's UNINSTALL list and marker, failing when they cannot be written
// out whole; the marker stays until remove_in_progress_marker.
void finish_component_backups();
void backup_if_needed(const std::string& name);

// The marker that says component n's files are being changed, in its backup folder.
std::string in_progress_marker(const std::string& component_dir, int n);
void remove_in_progress_marker(const std::string& component_dir, int n);
// The sizes of the backup copies a component made, by their names inside its folder (as
// backup_copy_name gives them, without the folder), as its marker records them.
std::unordered_map<std::string, int64_t> recorded_backup_copies(const std::string& component_dir,
                                                                int n);
// Makes what the backups of this run wrote durable before an original they save is replaced.
void sync_backups();

// Where the backup copy of the entry at `index` of an UNINSTALL list lies: the component directory
// + "/" + its last path component, except that the k-th entry (k >= 2) whose last component equals
// an earlier entry's (ignoring case) lies in the sub-folder ".k", so that both stay restorable.
std::string backup_copy_name(const std::string& component_dir,
                             const std::vector<std::string>& entries, size_t index);

struct BackupState {
    std::optional<std::string> backup_dir;
    std::optional<Channel> uninstall_list;
    std::optional<Channel> marker;  // records the backup copies made
    std::string uninstall_list_host, marker_host;  // their host paths, found once
    std::unordered_set<std::string> handled;                 // keys of files already recorded
    std::unordered_map<std::string, int> last_component_uses;  // by upper-cased last component
    void reset();
};
BackupState& backup_state();

// The key under which a file counts as handled: "/" turned into "\", upper-cased.
std::string file_key(std::string_view name);

}  // namespace mirel
