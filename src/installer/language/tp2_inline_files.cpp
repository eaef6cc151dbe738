/*
 * Keeps file contents in memory under normalised names and lets file reads find them through an
 * overlay hook. Storing or replacing an entry points the hook at the lookup function and raises a
 * counter that clearing leaves alone. Replace and restore work as a pair around temporary content,
 * and a scope object takes the hook away while it lives.
 */
#include "installer/language/tp2_inline_files.h"

#include <map>

#include "base/files.h"
#include "base/text.h"

namespace mirel::installer {

namespace {

std::map<std::string, std::string> inline_files;
uint64_t stores = 0;

std::string inline_key(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c == '\\') c = '/';
    return latin1_upper(key);
}

}  // namespace

void store_inline_file(const std::string& name, std::string content) {
    // Every read of a file by name looks here first.
    set_file_overlay(find_inline_file);
    ++stores;
    inline_files[inline_key(name)] = std::move(content);
}

// The pointer leads into the map, so it holds only until that entry is erased or the map is
// cleared.
const std::string* find_inline_file(const std::string& name) {
    if (inline_files.empty()) return nullptr;
    auto it = inline_files.find(inline_key(name));
    return it == inline_files.end() ? nullptr : &it->second;
}

bool is_inline_target(const std::string& name) {
    return name.starts_with("...") || find_inline_file(name) != nullptr;
}

void clear_inline_files() {
    inline_files.clear();
}

uint64_t inline_file_stores() {
    return stores;
}

}  // namespace mirel::installer

namespace mirel::installer {

std::optional<std::string> replace_inline_file(const std::string& name, std::string content) {
    set_file_overlay(find_inline_file);
    ++stores;
    std::optional<std::string> before;
    auto [it, added] = inline_files.try_emplace(inline_key(name));
    // An empty optional means the name was new, and restore_inline_file then erases it; an old
    // empty file comes back as an empty string.
    if (!added) before = std::move(it->second);
    it->second = std::move(content);
    return before;
}

void restore_inline_file(const std::string& name, std::optional<std::string> before) {
    if (before)
        inline_files[inline_key(name)] = std::move(*before);
    else
        inline_files.erase(inline_key(name));
}

InlineFilesHidden::InlineFilesHidden() {
    set_file_overlay(nullptr);
}

InlineFilesHidden::~InlineFilesHidden() {
    set_file_overlay(find_inline_file);
}

}  // namespace mirel::installer
