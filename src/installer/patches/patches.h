// The patches of COPY, COPY_RANDOM and EXTEND: changes to the bytes of a file held in memory.
//
// A list of patches runs strictly in order, each on the buffer the ones before it left, so a READ
// after INSERT_BYTES sees the inserted bytes. Integers in the buffer are little-endian; every
// offset is checked against the buffer, and a patch that would read or write outside it fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

// Performs one patch on buffer. SAY and REPLACE add strings through the game's talk tables.
void apply_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch& patch);

// Every patch of the list in order, as apply_patch would perform them one by one.
void apply_patch_list(resources::GameContext& game, std::string& buffer,
                      const std::vector<Tp2Patch>& patches);

// Every patch in order, the buffer being the file patched (BYTE_AT, SOURCE_SIZE, ...). Failures
// pass on unreported.
std::string apply_patches(resources::GameContext& game, std::string buffer,
                          const std::vector<Tp2Patch>& patches);
void run_patches(resources::GameContext& game, std::string& buffer,
                 const std::vector<Tp2Patch>& patches);

// Every occurrence of `from` (plain bytes, letter case significant) replaced, left to right and
// without overlaps, by the template `to`: "\0" is the occurrence, "\\" one backslash; any other
// backslash sequence fails. An empty `from` occurs nowhere.
std::string replace_textually(std::string_view buffer, std::string_view from, std::string_view to);

}  // namespace mirel::installer
