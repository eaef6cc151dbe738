// The manual page and the bash completion, both made from the driver's own option table at build
// time so that neither can drift from the program.
#pragma once

#include <string>
#include <vector>

#include "base/command_line.h"

namespace mirel {

// One option of the table as the documents show it.
struct DocumentedOption {
    std::string heading;      // the usage text's heading above it ("General Input Options")
    std::string name;         // "--game"
    std::string placeholder;  // "X", "X, Y, ..."; empty for an option without a value
    std::string description;  // "set main game directory to X"
    bool takes_value = false;
    bool takes_integer = false;
};

// The options in table order, headings taken from the usage header and the help texts, followed
// by -help and --help unless the table has them.
std::vector<DocumentedOption> documented_options(
    const std::vector<command_line::OptionEntry>& table, const std::string& usage_header);

// The lines of the first fenced block under the "## Using it" heading of the README; fails when
// there is none.
std::vector<std::string> readme_examples(const std::string& readme);

// The page in man(7) form.
std::string manual_page(const std::vector<DocumentedOption>& options,
                        const std::vector<std::string>& examples);

// A bash completion script for the command "mirel".
std::string bash_completion(const std::vector<DocumentedOption>& options);

}  // namespace mirel
