#include "resources/effects.h"

#include <iterator>
#include <cstdio>

#include "frontend/bytes.h"
#include "frontend/channel.h"
#include "frontend/failure.h"

namespace mirel::resources {

namespace {

constexpr uint64_t kFeatureBlockSize = 48;
constexpr uint64_t kFeatureOffsetField = 106;

// Indexed by opcode.
const char* const kEffectNames[] = {
    "Bonus to AC", "Attacks per 2 round bonus", "Awaken", "Berserk", "Calm", "Charm creature",
    "Charisma bonus", "Set item color", "Set colorglow solid", "Set colorglow pulse",
    "Constitution bonus", "Cure poison", "Damage", "Death", "Defrost", "Dexterity bonus", "Haste",
    "Current HP bonus", "Max HP bonus", "Intelligence bonus", "Invisibility", "Lore bonus",
    "Luck bonus", "Remove fear", "Panic", "Poison", "Remove curse", "Acid resistance bonus",
    "Cold resistance bonus", "Electricity resistance bonus", "Fire resistance bonus",
    "Magic damage resistance bonus", "Raise dead", "Save vs death bonus", "Save vs wands bonus",
    "Save vs polymorph bonus", "Save vs breath bonus", "Save vs spell bonus", "Silence", "Sleep",
    "Slow", "Sparkle", "Bonus wizard spells", "Stone to flesh", "Strength bonus", "Stun", "Unstun",
    "Visible", "Vocalize", "Wisdom bonus", "Character color 1", "Character color 2",
    "Character color 3", "Animation change", "THAC0 bonus", "Slay", "Reverse alignment",
    "Change alignment", "Dispel effects", "Stealth bonus", "Casting failure", "Unknown (3D)",
    "Bonus priest spells", "Infravision", "Remove infravision", "Blur", "Translucent",
    "Summon creature", "Unsummon creature", "Non-detection", "Remove non-detection", "Change sex",
    "Set reaction", "Attack damage bonus", "Blindness", "Cure blindness", "Feeblemindedness",
    "Cure feeblemindedness", "Disease", "Cure disease", "Deafness", "Cure deafness",
    "Set AI script", "Immunity to projectile", "Magical fire resistance bonus",
    "Magical cold resistance bonus", "Slashing resistance bonus", "Crushing resistance bonus",
    "Piercing resistance bonus", "Missile resistance bonus", "Lockpicking bonus",
    "Find traps bonus", "Pick pockets bonus", "Fatigue bonus", "Intoxification bonus",
    "Tracking bonus", "Change level", "Exceptional strength bonus", "Regeneration",
    "Modify duration", "Protection from creature type", "Immunity to effect",
    "Immunity to spell level", "Change name", "XP bonus", "Gold bonus", "Break morale",
    "Change portrait", "Reputation", "Hold creature", "Retreat from", "Create item", "Remove item",
    "Equip weapon", "Disallow spellcasting", "Detect alignment", "Detect invisible",
    "Clairvoyance", "Show creatures", "Mirror image", "Immunity to weapons",
    "Visual animation effect", "Create inventory item", "Remove inventory item", "Teleport",
    "Unlock", "Movementrate bonus", "Summon monsters", "Confusion", "Aid (non-cumulative)",
    "Bless (non-cumulative)", "Chant (non-cumulative)", "Draw upon holy might (non-cumulative)",
    "Luck (non-cumulative)", "Petrification", "Polymorph", "Force visible",
    "Bad chant (non-cumulative)", "Character animation change", "Display string", "Casting glow",
    "Lighting effects", "Display portrait icon", "Create item in slot", "Disable button",
    "Disable spellcasting", "Cast spell", "Learn spell", "Cast spell (scroll)", "Identify",
    "Find traps", "Summon hostile creature", "Play movie", "Sanctuary", "Entangle overlay",
    "Minor globe overlay", "Protection from normal missiles overlay", "Web effect overlay",
    "Grease effect overlay", "Mirror image effect", "Unknown (A0)", "Remove fear 2",
    "Remove paralysis", "Free action", "Slow poison", "Burning hands overlay",
    "Magic resistance bonus", "Missile THAC0 bonus", "Remove creature", "Remove portrait icon",
    "Play damage animation", "Give innate ability", "Remove spell", "Reduced damage from poison",
    "Play sound", "Hold creature type", "Unknown (B0)", "Use EFF file", "THAC0 vs. type bonus",
    "Damage vs. type bonus", "Disallow item", "Unknown (B5)", "Unknown (B6)", "Unknown (B7)",
    "No collision detection", "Hold creature 2", "Increase critical hits", "Set local variable",
    "Increase spells cast pr. round", "Increase casting speed factor",
    "Increase attack speed factor", "Unknown (BF)", "Find familiar",
    "Invisible detection by script", "Unknown (C2)", "Unknown (C3)", "Unknown (C4)",
    "Physical mirror", "Unknown (C6)", "Reflect spells", "Spell turning", "Spell deflection",
    "Unknown (CA)", "Damage turning", "Protection from spell school", "Spell type deflection",
    "Protection from spell", "Reflect specified spell", "Minimum HP", "Power word: Kill",
    "Power word: Stun", "Imprisonment", "Freedom", "Maze", "Select Spell", "Play 3D Effect",
    "Level drain", "Power word: Sleep", "Stoneskin effect", "Attack roll penalty", "True sight",
    "Remove spell protections", "Teleport field", "Random attack sequence", "Restoration",
    "Unknown (E1)", "Spell shield", "Unknown (E3)", "Unknown (E4)", "Unknown (E5)",
    "Remove magical protections", "Time stop", "Cast spell on condition", "Modify proficiencies",
    "Contingency", "Wing buffet", "Project image", "Unknown (ED)", "Disintegrate", "Farsight",
    "Remove physical protections", "Control creature", "Cure confusion", "Drain item charges",
    "Drain wizard spells", "Unknown (F5)", "Unknown (F6)", "Attack nearest creature",
    "Give item effect", "Use EFF file 2", "Maximum damage each hit", "Change bard song effect",
    "Set trap", "Set map marker 1", "Set map marker 2", "Create item 2", "Unknown (100)",
    "Create spell sequencer", "Activate spell sequencer", "Spell trap", "Unknown (104)",
    "Restore lost spell", "Unknown (106)", "Backstab bonus", "Drop weapons", "Set global variable",
    "Unknown (10A)", "Disable display string", "Clear fog of war", "Shake window",
    "Unpause caster", "Remove animation", "Use EFF File on condition", "Zone of sweet air",
    "Remove zone of sweet air", "Hide in shadow bonus", "Detect illusions bonus",
    "Set traps bonus", "THAC0 bonus", "Reenable button", "Wild magic",
    "Restore normal spellcasting", "Modify script state", "Use EFF file 3", "THACO bonus",
    "Melee weapon damage bonus", "Missile weapon damage bonus", "Remove feet circle",
    "Fist THAC0 bonus", "Fist damage bonus", "Change title", "Disable visual effect",
    "Immunity to backstab", "Unknown (125)", "Unknown (126)", "Play animation sequence",
    "Immunity to specific animation", "Creature uninterruptable", "Use 2DA file", "Unknown (12B)",
    "Unknown (12C)", "Die roll number", "Can use any item", "Backstab every hit",
    "Mass raise dead", "Off-hand THACO bonus", "Unknown (132)", "Tracking bonus", "Unknown (134)",
    "Set local variable", "Immune to timestop", "Unknown (137)", "Unknown (138)", "Unknown (139)",
    "Stoneskin protection", "Unknown (13B)", "Rest (Wish)", "Double number of attacks",
    "Unknown (13E)", "Unknown (13F)",
};
static_assert(std::size(kEffectNames) == 320);

Effect read_eff(const ByteReader& r) {
    if (!r.has(0, 8) || r.slice(0, 8) != "EFF V2.0")
        throw Failure("not a valid EFF v2.0 file (wrong sig)");
    Effect e;
    e.opcode = r.i32(16);
    e.target = r.i32(20);
    e.param1 = r.i32(28);
    e.param2 = r.i32(32);
    return e;
}

std::vector<Effect> read_feature_blocks(const ByteReader& r) {
    if (!r.has(0, 8) || (r.slice(0, 8) != "SPL V1  " && r.slice(0, 8) != "ITM V1  "))
        throw Failure("not a valid SPL/ITM file (wrong sig)");
    uint64_t offset = r.u32(kFeatureOffsetField);
    // An offset past the end of the file leaves no room for any block.
    uint64_t count = offset < r.size() ? (r.size() - offset) / kFeatureBlockSize : 0;
    std::vector<Effect> effects;
    effects.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t start = offset + kFeatureBlockSize * i;
        Effect e;
        e.opcode = r.u16(start);
        e.target = r.u8(start + 2);
        e.param1 = r.i32(start + 4);
        e.param2 = r.i32(start + 8);
        e.resistance = r.u8(start + 13);
        e.position = static_cast<uint32_t>(start);
        effects.push_back(e);
    }
    return effects;
}

}  // namespace

std::vector<Effect> read_effects(const std::string& name, std::string_view bytes,
                                 const std::string& extension) {
    ByteReader r(bytes, name);
    if (extension == "EFF") return {read_eff(r)};
    try {
        return read_feature_blocks(r);
    } catch (const Failure& failure) {
        std::string message =
            format("ERROR: %s\nERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n",
                   failure.what());
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fflush(stdout);
        return {};
    }
}

std::string effect_name(int64_t opcode) {
    constexpr int64_t count = std::size(kEffectNames);
    if (opcode < 0 || opcode >= count)
        throw Failure(format("effect opcode %lld has no name (known opcodes are 0 -- %d)",
                             static_cast<long long>(opcode),
                             static_cast<int>(count) - 1));
    return kEffectNames[static_cast<size_t>(opcode)];
}

}  // namespace mirel::resources
