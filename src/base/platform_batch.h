// Replacements of files put in place in batches. While a batch is open, a file written under a
// temporary name is renamed over its target only when the batch is committed: then what the
// replacements depend on (the backup copies and lists noted as unsynced) is made durable by one
// sync of the file system, and the renames follow in the order the files were written. Looking a
// pending file up by its name commits the batch first, so that the program always sees the new
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirel::platform {

// Opens a batch (while none is open) and commits and closes it.
void begin_replacement_batch();
void end_replacement_batch();
bool replacement_batch_open();

// Puts the file at host path `temp` (of `size` bytes) in place over host path `target` at the
// commit.
void add_pending_replacement(std::string temp, std::string target, int64_t size);
// Makes the unsynced files durable, then renames every pending file; fails on the first
// rename that fails (the rest stay pending).
void commit_pending_replacements();
// Commits first when path's last component names a pending file (any letter case).
void before_lookup(std::string_view path);

// Files whose new bytes the layer above holds in memory until they are needed on disk (see
// write_held in files.h). Looking one of them up by its name, listing a folder, running another
// program or committing first calls `writer`, which writes them all as pending replacements.
void set_held_writer(void (*writer)());
void note_held(std::string_view path);
// Forgets the held files without writing them (the writer has dropped them).
void forget_held();

// A file (or folder) the pending replacements need on disk before they happen.
void note_unsynced(const std::string& host);
// Makes the noted files durable: each one when they are few, else one sync of the file system.
void sync_unsynced();

}  // namespace mirel::platform
