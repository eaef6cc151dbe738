// Whole-file reading with its size limits, and writing with the backup and UNINSTALL record of the
// current installer component taken first.
#pragma once

#include <cstdint>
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
// Entry names, "." and ".." included, in the reverse of the system's order.
std::vector<std::string> list_directory(const std::string& name);
// (name without extension, extension) of the last path component ("/", "\" and ":" separate).
std::pair<std::string, std::string> split_ext(std::string_view name);
// The last path component ("/", "\" and ":" separate).
std::string last_component(std::string_view name);

// Records and backs up name, makes an existing file writable, then creates or truncates it.
Channel open_for_writing(const std::string& name, bool binary);
// Opens without backup (compiled and decompiled scripts, backup copies, the UNINSTALL list).
Channel open_without_backup(const std::string& name, bool binary);
// Writes the whole content to name, without backup, in binary mode.
void write_file_without_backup(const std::string& name, std::string_view content);

// Starts the backups of installer component n in dir + "/" + n.
void set_backup_dir(const std::string& dir, int n);
// Sets the backup directory without an UNINSTALL list (the --backup option).
void set_plain_backup_dir(const std::string& dir);
// Closes the UNINSTALL list and clears the backup directory.
void clear_backup_dir();
void backup_if_needed(const std::string& name);

// Where the backup copy of the entry at `index` of an UNINSTALL list lies: the component directory
// + "/" + its last path component, except that the k-th entry (k >= 2) whose last component equals
// an earlier entry's (ignoring case) lies in the sub-folder ".k", so that both stay restorable.
std::string backup_copy_name(const std::string& component_dir,
                             const std::vector<std::string>& entries, size_t index);

struct BackupState {
    std::optional<std::string> backup_dir;
    std::optional<Channel> uninstall_list;
    std::unordered_set<std::string> handled;                 // keys of files already recorded
    std::unordered_map<std::string, int> last_component_uses;  // by upper-cased last component
    void reset();
};
BackupState& backup_state();

// The key under which a file counts as handled: "/" turned into "\", upper-cased.
std::string file_key(std::string_view name);

}  // namespace mirel
