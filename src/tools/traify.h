// Two source-to-source conversions for mod authors. Both parse the source only to learn its
// literal texts, then rewrite the source's own text: every occurrence of a literal, delimited as
// it may be written, anywhere in the file (comments included), literal by literal in the order
// the literals were first met, each rewrite seeing the result of the ones before.
//
// traify moves the literals of a D, TP2 or BAF file into a TRA file beside the output and puts
// @n references in their place; forceify puts "!n " in front of every literal of a D or TP2 file
// that the game's talk table already holds as entry n.
#pragma once

#include <string>

namespace mirel::resources {
struct GameContext;
}

namespace mirel::tools {

// Rewrites source into output and writes the TRA file output-without-extension + ".TRA", its
// entries numbered from first_number. The source is parsed without a current game (so @n stays
// unresolved and a forced string fails the parse); game supplies the IDS files of BAF sources.
void traify(resources::GameContext& game, const std::string& source, const std::string& output,
            int first_number);

// Rewrites source into output, looking each literal up in game's talk tables as string
// resolution does; a literal that is not there gets a warning and stays as written.
void forceify(resources::GameContext& game, const std::string& source, const std::string& output);

}  // namespace mirel::tools
