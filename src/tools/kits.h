// Kit extraction: gathers everything that defines the game's kits (their rows in a dozen 2DA
// tables, their abilities tables and the spells those grant) and writes it out as ADD_KIT actions,
// so that a mod can add the kits to another installation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "resources/game_context.h"

namespace mirel::tools {

// The text of a 2DA resource as lines and words. Lines end at every run of line feeds (so empty
// lines vanish); a carriage return before a line feed stays at the end of its line text. Words
// are separated by runs of spaces and tabs; the carriage return of a CR LF file is not part of a
// line's last word, so that numbers and names at the ends of lines read the same in either kind
// of file.
struct KitTable {
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> words;  // of each line
};
KitTable split_kit_table(std::string_view text);

// For every kit of KITLIST whose number is greater than first_kit: its ADD_KIT text to output, its
// abilities table and granted spells into output_dir; then automation of output_dir. A missing
// standard table fails with the lookup's failure; a kit that cannot be processed is reported and
// ends the program with exit code 1.
void extract_kits(resources::GameContext& game, int first_kit, const std::string& output_dir,
                  Channel& output);

}  // namespace mirel::tools
