// Inline files: content written in a TP2 source between <<<<<<<< name and >>>>>>>>, and files
// that COPY writes to inline names. They live for the run, in memory only, and every file read
// that looks here finds them before the disk. Names are compared with "\" read as "/" and
// without letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::installer {

void store_inline_file(const std::string& name, std::string content);
// Null when there is no such inline file.
const std::string* find_inline_file(const std::string& name);
// A target that goes to the inline store instead of the disk: one already there, or one whose
// name begins with "...".
bool is_inline_target(const std::string& name);
void clear_inline_files();
// How many times an inline file was stored so far (store_inline_file, replace_inline_file).
uint64_t inline_file_stores();
// Stands content in for name (COMPILE EVALUATE_BUFFER reads its files evaluated), giving what
// the store held before; restore_inline_file puts that back.
std::optional<std::string> replace_inline_file(const std::string& name, std::string content);
void restore_inline_file(const std::string& name, std::optional<std::string> before);

// While one lives, reads of a file by name see the disk only.
class InlineFilesHidden {
  public:
    InlineFilesHidden();
    ~InlineFilesHidden();
    InlineFilesHidden(const InlineFilesHidden&) = delete;
    InlineFilesHidden& operator=(const InlineFilesHidden&) = delete;
};

}  // namespace mirel::installer
