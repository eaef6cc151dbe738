#include "tools/list_effects.h"

#include "base/files.h"
#include "base/text.h"
#include "resources/effects.h"
#include "resources/tlk.h"

namespace mirel::tools {

namespace {

// One line per effect; strings and the effects an immunity names are spelled out.
std::string effect_line(const resources::GameContext& game, const resources::Effect& e) {
    std::string name = resources::effect_name(e.opcode);
    switch (e.opcode) {
        case resources::kDisplayStringOpcode:
            return format("\t%s %s #%d\n", name.c_str(),
                          resources::display_entry(game.tlk.main_entries, e.param1).c_str(),
                          e.param1);
        case resources::kImmunityToEffectOpcode:
            return format("\t%s (%s)\n", name.c_str(), resources::effect_name(e.param2).c_str());
    }
    return format("\t%s\n", name.c_str());
}

}  // namespace

void list_effects(resources::GameContext& game, const std::vector<std::string>& names,
                  Channel& output) {
    for (const std::string& name : names) {
        auto [base, ext] = split_ext(ascii_upper(name));
        std::string bytes = resources::load_resource(game, true, base, ext).bytes;
        // Written before the effects are read: a damaged ITM or SPL reports itself under it.
        output.printf("[%s] has effects:\n", name.c_str());
        for (const resources::Effect& e : resources::read_effects(name, bytes, ext))
            output.write(effect_line(game, e));
    }
    output.flush();
}

}  // namespace mirel::tools
