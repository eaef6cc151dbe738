// IDS tables through both lexers: the prototype lexer of ACTION.IDS and, with SUBRACE.IDS in the
// game, the plain lexer of the other tables. Every parsed entry is found by its number and name.
// Scrambled input is descrambled first, as the resource loader does.
#include "fuzz/fuzz_support.h"
#include "resources/scrambled.h"
#include "scripts/ids_table.h"

using namespace mirel;

namespace {

void parse_as(const std::string& name, const std::string& text, bool has_subrace_ids) {
    fuzz::begin_input();
    scripts::IdsTable table;
    if (!fuzz::accepted([&] { table = scripts::parse_ids(name, text, has_subrace_ids); })) return;
    for (const scripts::IdsEntry& entry : table.entries()) {
        fuzz::require(table.find_number(entry.number) != nullptr,
                      "an entry is not found by number");
        fuzz::require(table.find_name(entry.name) != nullptr, "an entry is not found by name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(fuzz::input_bytes(data, size));
    if (resources::is_scrambled(text)) text = resources::descramble(text);
    parse_as("ACTION", text, true);
    parse_as("SPELL", text, false);
    parse_as("SPELL", text, true);
    return 0;
}
