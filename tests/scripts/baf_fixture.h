// A small game for the script tests: IDS texts with prototypes of every argument type, strrefs
// handed out for texts, and a few resources for comments.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/channel.h"
#include "base/failure.h"
#include "base/parse_context.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_print.h"
#include "support/temp_dir.h"

namespace mirel::scripts::baf_testing {

inline const char* const kActionIds =
    "IDS V1.0\n"
    "0 NoAction()\n"
    "1 Attack(O:Target*)\n"
    "3 Wait(I:Seconds*)\n"
    "7 MoveToPoint(P:Point*)\n"
    "10 Cast(O:Target*,I:Spell*Spell)\n"
    "11 DisplayString(O:Object*,I:StrRef*)\n"
    "22 SetName(S:Name*)\n"
    "30 SetGlobal(S:Name*,S:Area*,I:Value*)\n"
    "40 Every(O:First*,O:Second*,I:A*,P:Where*,I:B*,I:C*,S:S1*,S:S2*)\n"
    "50 CreateCreature(S:NewObject*,P:Location*,I:Face*)\n"
    "51 CreateItem(S:ResRef*,I:Usage1*)\n"
    "52 SpellRES(S:RES*,O:Target*)\n"
    "53 MarkSpellAndObject(S:Spells*,O:Target*,I:Flags*)\n"
    "54 NeedsAction(A:Act*)\n"
    "202 Both(S:Name1*,S:Scope1*,S:Name2*,S:Scope2*)\n";

// Id 0x4030 is defined twice on purpose: which line applies depends on the strings the trigger
// holds, and the order of the two lines decides the fallback.
inline const char* const kTriggerIds =
    "IDS V1.0\n"
    "0x4001 True()\n"
    "0x4002 See(O:Object*)\n"
    "0x4003 Three(I:A*,I:B*,I:C*)\n"
    "0x4004 Class(O:Object*,I:Class*Class)\n"
    "0x400F Global(S:Name*,S:Area*,I:Value*)\n"
    "0x4010 Dead(S:Name*)\n"
    "0x4011 HasItem(S:ResRef*,O:Object*)\n"
    "0x4030 PairNone()\n"
    "0x4030 PairTwo(S:A*,S:B*)\n"
    "0x4089 OR(I:OrCount*)\n";

inline const char* const kObjectIds =
    "IDS V1.0\n"
    "1 Myself\n"
    "2 LastSeenBy\n"
    "3 Player1\n"
    "4 NearestEnemyOf\n";

// The script game over IDS texts and resources, with strrefs handed out for texts.
struct FakeGame {
    // Keys carry no extension. A name absent from this map makes the IDS reader throw NotFound.
    std::map<std::string, std::string> ids{
        {"ACTION", kActionIds},
        {"TRIGGER", kTriggerIds},
        {"OBJECT", kObjectIds},
        {"EA", "IDS\n2 PC\n255 ENEMY\n"},
        {"GENERAL", "IDS\n1 HUMANOID\n"},
        {"RACE", "IDS\n1 HUMAN\n"},
        {"SUBRACE", "IDS\n1 DEEP\n"},
        {"CLASS", "IDS\n2 FIGHTER\n"},
        {"SPECIFIC", "IDS\n1 NORMAL\n"},
        {"GENDER", "IDS\n1 MALE\n"},
        {"ALIGN", "IDS\n0x11 LAWFUL_GOOD\n"},
        {"ALIGNMNT", "IDS\n0x11 LAWFUL_GOOD\n"},
        {"SPELL", "IDS\n2101 CLERIC_BLESS\n1101 WIZARD_MISSILE\n"},
    };
    std::map<std::string, std::string> resources;  // "NAME.EXT" -> bytes
    bool loaded = true;                            // strings resolve only with a current game
    std::vector<dialogue::StringSource> resolved;  // every source resolved, in order

    // The callbacks capture this, so the FakeGame must stay in place and outlive each ScriptGame
    // made from it. In return, resources added or a changed loaded flag take effect in games
    // already handed out.
    ScriptGame game(bool extended = false) {
        ScriptGame g;
        g.ids =
            IdsSource{extended ? "extended" : "short", extended, [this](const std::string& name) {
                          auto it = ids.find(name);
                          if (it == ids.end()) throw NotFound("no " + name + ".IDS");
                          return it->second;
                      }};
        // Literals get 1000 + their order of first use, @n gets 500 + n.
        g.resolve = [this](const dialogue::StringSource& s) -> std::optional<int32_t> {
            if (!loaded) return std::nullopt;
            // Recorded before the search, so the loop finds an equal entry at the latest at its
            // own index. The index counts repeats and TraRefs as well: the texts a, a, b give
            // 1000, 1000, 1002.
            resolved.push_back(s);
            if (const auto* t = std::get_if<dialogue::TraRef>(&s)) return 500 + t->number;
            for (size_t i = 0; i < resolved.size(); ++i) {
                if (resolved[i] == s) return 1000 + static_cast<int32_t>(i);
            }
            return std::nullopt;
        };
        g.find_resource = [this](const std::string& name,
                                 const std::string& ext) -> std::optional<std::string> {
            // The lookup is exact, including case, and the extension is joined with a dot.
            auto it = resources.find(name + "." + ext);
            if (it == resources.end()) return std::nullopt;
            return it->second;
        };
        g.strref_text = [](int32_t n) { return format("~text %d~", n); };
        return g;
    }
};

// Captured standard output without the "[NAME.IDS] parsed" lines of the IDS loader.
inline std::string captured_output() {
    // This also ends the capture, so it must run exactly once for each CaptureStdout.
    std::string all = ::testing::internal::GetCapturedStdout();
    std::string kept;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        // The line keeps its \n, which the filter below relies on. A last line without one runs to
        // the end of the text and is kept.
        end = end == std::string::npos ? all.size() : end + 1;
        std::string_view line(all.data() + pos, end - pos);
        if (!(line.starts_with("[") && line.ends_with(".IDS] parsed\n"))) kept += line;
        pos = end;
    }
    return kept;
}

// Runs f with standard output captured into *out, also when f fails.
template <typename F>
auto capturing(std::string* out, F&& f) -> decltype(f()) {
    ::testing::internal::CaptureStdout();
    // GoogleTest allows one active capture of standard output, so calls to capturing must not
    // nest.
    try {
        // A void result cannot be stored in a variable, hence the two branches.
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            *out = captured_output();
        } else {
            // The result is held first, so that *out is filled after f has finished and before
            // returning.
            auto result = f();
            *out = captured_output();
            return result;
        }
    } catch (...) {
        *out = captured_output();
        // *out is already set here, so callers can check the report of a call that threw.
        throw;
    }
}

// Parses text with one of the entry points under a parse context named TEST.BAF.
template <typename Entry>
auto parse_text(const std::string& text, Entry entry) {
    auto buffer = start_from_text("TEST.BAF", text);
    // The destructor pops the context on both a normal return and a throw, so a failed parse
    // leaves no context behind for the next one.
    struct Pop {
        ~Pop() { pop_context(); }
    } pop;
    return entry(buffer);
}

// *reports is overwritten, not appended to, and is filled even if parsing throws.
inline BcsScript compile_script(const ScriptGame& game, const std::string& text,
                                std::string* reports) {
    return capturing(reports, [&] {
        return parse_text(text, [&](const auto& b) { return parse_baf_script(game, b); });
    });
}

// extended must match the flag of the game that compiled the script, since it selects the object
// layout that is written.
inline std::string bcs_text(const BcsScript& script, bool extended = false) {
    std::string text;
    ScriptOutput output(text);
    save_bcs(extended, output, script);
    return text;
}

// If printing throws, the partial text is lost with the local string. A test of partial output has
// to call print_baf with its own ScriptOutput.
inline std::string baf_text(const ScriptGame& game, const PrintItem& item, bool comments = true,
                            const StrrefPrinter& printer = {}) {
    std::string text;
    ScriptOutput output(text);
    print_baf(game, output, item, comments, printer);
    return text;
}

}  // namespace mirel::scripts::baf_testing
