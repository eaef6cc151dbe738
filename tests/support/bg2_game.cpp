/*
 * Supplies the second game's script tables as text, and simple dialogues and scripts made to
 * order. The tables depend on each other: a parameter in TRIGGER or ACTION may name another table,
 * whose symbols can then stand for its numbers, so the constants are handed out together by
 * bg2_script_ids. The dialogues are generated from a state count and a reply count, with text
 * numbers that tell every reply of the game dialogues apart. The results are plain resource lists
 * for the caller to merge into an archive.
 */
#include "support/bg2_game.h"

#include <algorithm>

#include "support/dlg_files.h"

namespace mirel::testing {

namespace {

constexpr const char* kTrigger =
    "IDS V1.0\r\n"
    "0x0002 AttackedBy(O:Object*,I:Style*AStyle)\r\n"
    "0x0007 Die()\r\n"
    "0x0020 TookDamage()\r\n"
    "0x002F Heard(O:Object*,I:ID*ShoutIDs)\r\n"
    "0x400A Alignment(O:Object*,I:Alignment*Align)\r\n"
    "0x400B Allegiance(O:Object*,I:Allegiance*EA)\r\n"
    "0x400C Class(O:Object*,I:Class*Class)\r\n"
    "0x400F Global(S:Name*,S:Area*,I:Value*)\r\n"
    "0x4010 GlobalGT(S:Name*,S:Area*,I:Value*)\r\n"
    "0x4011 GlobalLT(S:Name*,S:Area*,I:Value*)\r\n"
    "0x4012 GlobalTimerExpired(S:Name*,S:Area*)\r\n"
    "0x4013 GlobalTimerNotExpired(S:Name*,S:Area*)\r\n"
    "0x4014 HappinessLT(O:Object*,I:Happiness*)\r\n"
    "0x4015 HPLT(O:Object*,I:Hit Points*)\r\n"
    "0x4017 Race(O:Object*,I:Race*Race)\r\n"
    "0x4018 Range(O:Object*,I:Range*)\r\n"
    "0x401C InParty(O:Object*)\r\n"
    "0x401D Gender(O:Object*,I:Sex*Gender)\r\n"
    "0x401E See(O:Object*)\r\n"
    "0x4022 ReputationGT(O:Object*,I:Reputation*)\r\n"
    "0x4023 True()\r\n"
    "0x4024 ReputationLT(O:Object*,I:Reputation*)\r\n"
    "0x4025 CheckStat(O:Object*,I:Value*,I:StatNum*Stats)\r\n"
    "0x4026 CheckStatLT(O:Object*,I:Value*,I:StatNum*Stats)\r\n"
    "0x4027 CheckStatGT(O:Object*,I:Value*,I:StatNum*Stats)\r\n"
    "0x402A Dead(S:Name*)\r\n"
    "0x402C HasItem(S:ResRef*,O:Object*)\r\n"
    "0x402D HotKey(I:Key*HotKey)\r\n"
    "0x402F XPGT(O:Object*,I:XP*)\r\n"
    "0x4030 XPLT(O:Object*,I:XP*)\r\n"
    "0x4034 CombatCounter(I:Count*)\r\n"
    "0x4035 Contains(S:Item*,O:Container*)\r\n"
    "0x4039 StateCheck(O:Object*,I:State*State)\r\n"
    "0x403E NumTimesTalkedTo(I:Num*)\r\n"
    "0x403F NumTimesTalkedToGT(I:Num*)\r\n"
    "0x4044 RandomNum(I:Range*,I:Value*)\r\n"
    "0x4047 HPPercentLT(O:Object*,I:Hit Points*)\r\n"
    "0x404E AreaType(I:AreaType*AreaType)\r\n"
    "0x4051 PartyGoldGT(I:Amount*)\r\n"
    "0x4060 PartyHasItem(S:ResRef*)\r\n"
    "0x4063 InMyArea(O:Object*)\r\n"
    "0x4069 PartyRested()\r\n"
    "0x406C NumItemsPartyGT(S:ResRef*,I:Num*)\r\n"
    "0x4070 IsValidForPartyDialogue(O:Object*)\r\n"
    "0x4073 HaveSpell(I:Spell*Spell)\r\n"
    "0x4075 InPartySlot(O:Object*,I:Slot*)\r\n"
    "0x4077 IsOverMe(O:Object*)\r\n"
    "0x4078 Detect(O:Object*)\r\n"
    "0x4079 IsGabber(O:Object*)\r\n"
    "0x407A NumInPartyGT(I:Num*)\r\n"
    "0x407C Delay(I:Delay*)\r\n"
    "0x4083 HasBounceEffects(O:Object*)\r\n"
    "0x4084 HasImmunityEffects(O:Object*)\r\n"
    "0x4089 OR(I:OrCount*)\r\n"
    "0x408A InPartyAllowDead(O:Object*)\r\n"
    "0x40A0 RealGlobalTimerExpired(S:Name*,S:Area*)\r\n"
    "0x40A4 Name(S:Name*,O:Object*)\r\n"
    "0x40C2 AreaCheck(S:ResRef*)\r\n"
    "0x40DF False()\r\n";

// The ids are decimal here, unlike the hexadecimal ones of the triggers. Two more kinds of
// parameter occur: P is a point and A a whole action, as in ActionOverride. The word before the
// star is just the parameter's name, so I:State*Boolean takes its symbols from BOOLEAN and not
// from STATE.
constexpr const char* kAction =
    "IDS V1.0\r\n"
    "1 ActionOverride(O:Actor*,A:Action*)\r\n"
    "3 Attack(O:Target*)\r\n"
    "7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\r\n"
    "9 DropInventory()\r\n"
    "10 Enemy()\r\n"
    "13 Kill(O:Object*)\r\n"
    "14 EscapeAreaDestroy(I:Delay*)\r\n"
    "15 FaceObject(O:Object*)\r\n"
    "17 Interact(O:Object*)\r\n"
    "18 Rest()\r\n"
    "22 Face(I:Direction*)\r\n"
    "23 MoveToPoint(P:Point*)\r\n"
    "28 RunAwayFrom(O:Creature*,I:Time*)\r\n"
    "30 SetGlobal(S:Name*,S:Area*,I:Value*)\r\n"
    "31 Spell(O:Target*,I:Spell*Spell)\r\n"
    "35 Shout(I:ID*ShoutIDs)\r\n"
    "36 Continue()\r\n"
    "38 Explore()\r\n"
    "40 StartDialog(S:DialogFile*,O:Target*)\r\n"
    "44 EquipMostDamagingMelee()\r\n"
    "49 MoveViewObject(O:Target*,I:ScrollSpeed*Scroll)\r\n"
    "50 DestroySelf()\r\n"
    "52 UseItem(S:Object*,O:Target*)\r\n"
    "55 DialogInterrupt(I:State*Boolean)\r\n"
    "61 SetGlobalTimer(S:Name*,S:Area*,I:Time*GTimes)\r\n"
    "63 Wait(I:Time*)\r\n"
    "66 MoveToObject(O:Target*)\r\n"
    "82 GiveItemCreate(S:ResRef*,O:Object*,I:Usage1*,I:Usage2*,I:Usage3*)\r\n"
    "83 SmallWait(I:Time*)\r\n"
    "85 SetInterrupt(I:State*Boolean)\r\n"
    "87 ChangeAIScript(S:ScriptFile*,I:Level*Scrlev)\r\n"
    "95 SpellNoDec(O:Target*,I:Spell*Spell)\r\n"
    "97 LeaveParty()\r\n"
    "100 JoinParty()\r\n"
    "101 StartStore(S:Store*,O:Target*)\r\n"
    "106 PlaySound(S:Sound*)\r\n"
    "108 EscapeArea()\r\n"
    "109 IncrementGlobal(S:Name*,S:Area*,I:Value*)\r\n"
    "111 DestroyItem(S:ResRef*)\r\n"
    "113 ForceSpell(O:Target*,I:Spell*Spell)\r\n"
    "115 SetName(I:STRREF*)\r\n"
    "120 StartCutScene(S:CutScene*)\r\n"
    "121 StartCutSceneMode()\r\n"
    "122 EndCutSceneMode()\r\n"
    "123 ClearAllActions()\r\n"
    "124 SetLeavePartyDialogFile()\r\n"
    "127 CutSceneId(O:CreatureObject*)\r\n"
    "131 ChangeEnemyAlly(O:Object*,I:Value*EA)\r\n"
    "134 AttackReevaluate(O:Target*,I:ReevaluationPeriod*)\r\n"
    "137 StartDialogueNoSet(O:Object*)\r\n"
    "139 Dialogue(O:Object*)\r\n"
    "143 ReputationInc(I:Value*)\r\n"
    "144 Deactivate(O:Object*)\r\n"
    "145 Activate(O:Object*)\r\n"
    "146 StartMovie(S:ResRef*)\r\n"
    "147 ApplySpell(O:Target*,I:Spell*Spell)\r\n"
    "153 ChangeAnimation(S:ResRef*)\r\n"
    "157 StorePartyLocations()\r\n"
    "158 RestorePartyLocations()\r\n"
    "167 PlaySong(I:SongNum*)\r\n"
    "169 DestroyGold(I:GoldAmount*)\r\n"
    "173 AddJournalEntry(I:ENTRY*,I:Type*JourType)\r\n"
    "181 ReallyForceSpell(O:Target*,I:Spell*Spell)\r\n"
    "183 AddExperienceParty(I:XP*)\r\n"
    "187 GiveGoldForce(I:Amount*)\r\n"
    "202 FadeToColor(P:Point*,I:Blue*)\r\n"
    "203 FadeFromColor(P:Point*,I:Blue*)\r\n"
    "205 TextScreen(S:ResRef*)\r\n"
    "206 TakePartyItem(S:Item*)\r\n"
    "209 TakePartyGold(I:Gold*)\r\n"
    "215 MoveToPointNoInterrupt(P:Point*)\r\n"
    "226 MoveGlobal(S:Area*,O:Object*,P:Point*)\r\n"
    "228 CreateCreatureObject(S:ResRef*,O:Object*,I:Usage1*,I:Usage2*,I:Usage3*)\r\n"
    "229 CreateCreatureObjectOffset(S:ResRef*,O:Object*,P:Offset*)\r\n"
    "233 AddXPObject(O:Object*,I:XP*)\r\n"
    "235 JumpToPoint(P:Target*)\r\n"
    "240 ReallyForceSpellDead(O:Target*,I:Spell*Spell)\r\n"
    "253 CreateVisualEffect(S:DialogFile*,P:Point*)\r\n"
    "254 CreateVisualEffectObject(S:DialogFile*,O:Target*)\r\n"
    "256 MakeGlobal()\r\n"
    "263 EraseJournalEntry(I:STRREF*)\r\n"
    "268 RealSetGlobalTimer(S:Name*,S:Area*,I:Time*GTimes)\r\n"
    "269 DisplayStringHead(O:Object*,I:StrRef*)\r\n"
    "273 RestParty()\r\n"
    "276 SetPlayerSound(O:Object*,I:StrRef*,I:Slot*SoundOff)\r\n"
    "286 LeaveAreaLUA(S:Area*,S:Parchment*,P:Point*,I:Face*)\r\n"
    "287 LeaveAreaLUAPanic(S:Area*,S:Parchment*,P:Point*,I:Face*)\r\n"
    "292 EscapeAreaMove(S:Area*,I:X*,I:Y*,I:Face*)\r\n"
    "299 MoveBetweenAreas(S:Area*,P:Location*,I:Face*)\r\n"
    "307 MultiPlayerSync()\r\n";

// Most of these take another object in brackets, as in NearestEnemyOf(Myself), while Myself and
// the numbered players stand alone.
constexpr const char* kObject =
    "IDS V1.0\r\n"
    "1 Myself\r\n2 LeaderOf\r\n3 GroupOf\r\n4 WeakestOf\r\n5 StrongestOf\r\n"
    "14 LastAttackerOf\r\n17 LastTalkedToBy\r\n18 LastSeenBy\r\n"
    "21 Player1\r\n22 Player2\r\n23 Player3\r\n24 Player4\r\n25 Player5\r\n26 Player6\r\n"
    "40 NearestEnemyOf\r\n48 SecondNearestEnemyOf\r\n49 ThirdNearestEnemyOf\r\n"
    "50 FourthNearestEnemyOf\r\n51 FifthNearestEnemyOf\r\n52 SixthNearestEnemyOf\r\n";
// Symbols for Allegiance and ChangeEnemyAlly, and for bracketed objects such as [PC]. The cutoffs
// are bounds and not sides of their own: GOODCUTOFF at 30 takes in PC (2) and ALLY (4), and
// EVILCUTOFF at 200 takes in ENEMY (255).
constexpr const char* kEa =
    "IDS V1.0\r\n0 ANYONE\r\n2 PC\r\n4 ALLY\r\n30 GOODCUTOFF\r\n128 NEUTRAL\r\n"
    "200 EVILCUTOFF\r\n255 ENEMY\r\n";
constexpr const char* kGeneral = "IDS V1.0\r\n1 HUMANOID\r\n";
constexpr const char* kRace =
    "IDS V1.0\r\n1 HUMAN\r\n2 ELF\r\n3 HALF_ELF\r\n4 DWARF\r\n5 HALFLING\r\n6 GNOME\r\n"
    "7 HALFORC\r\n";
// The rows are not in the order of their numbers (13 follows 18), so search the whole table before
// adding an id. The _ALL symbols stand for groups of classes, not for a single one.
constexpr const char* kClass =
    "IDS V1.0\r\n1 MAGE\r\n2 FIGHTER\r\n3 CLERIC\r\n5 BARD\r\n7 FIGHTER_MAGE\r\n"
    "8 FIGHTER_CLERIC\r\n10 FIGHTER_MAGE_THIEF\r\n11 DRUID\r\n14 CLERIC_MAGE\r\n"
    "15 CLERIC_THIEF\r\n16 FIGHTER_DRUID\r\n17 FIGHTER_MAGE_CLERIC\r\n18 CLERIC_RANGER\r\n"
    "13 MAGE_THIEF\r\n19 SORCERER\r\n20 MONK\r\n202 MAGE_ALL\r\n203 FIGHTER_ALL\r\n"
    "204 CLERIC_ALL\r\n205 THIEF_ALL\r\n206 BARD_ALL\r\n207 PALADIN_ALL\r\n208 DRUID_ALL\r\n"
    "209 RANGER_ALL\r\n";
constexpr const char* kGender = "IDS V1.0\r\n1 MALE\r\n2 FEMALE\r\n";
// The low hexadecimal digit holds good or evil and the high one law or chaos. LAWFUL_GOOD, 0x11,
// therefore has the low digit 1 of MASK_GOOD, and CHAOTIC_NEUTRAL, 0x32, matches neither mask.
constexpr const char* kAlign =
    "IDS V1.0\r\n0x01 MASK_GOOD\r\n0x03 MASK_EVIL\r\n0x11 LAWFUL_GOOD\r\n0x32 CHAOTIC_NEUTRAL\r\n";
// Apart from STATE_NORMAL each symbol is a single bit, so a script can join several of them into
// one number for StateCheck.
constexpr const char* kState =
    "IDS V1.0\r\n0x00000000 STATE_NORMAL\r\n0x00000010 STATE_INVISIBLE\r\n"
    "0x00000800 STATE_DEAD\r\n0x00001000 STATE_SILENCED\r\n"
    "0x00400000 STATE_IMPROVEDINVISIBILITY\r\n";
// Symbols for the last parameter of CheckStat, CheckStatLT and CheckStatGT.
constexpr const char* kStats =
    "IDS V1.0\r\n25 LORE\r\n36 STR\r\n38 INT\r\n39 WIS\r\n40 DEX\r\n41 CON\r\n42 CHR\r\n"
    "88 STONESKINS\r\n96 LEVELDRAIN\r\n";
constexpr const char* kAreaType =
    "IDS V1.0\r\n0x0001 OUTDOOR\r\n0x0008 CITY\r\n0x0010 FOREST\r\n0x0020 DUNGEON\r\n";
constexpr const char* kTimeODay = "IDS V1.0\r\n0 DAY\r\n2 NIGHT\r\n";
// Symbols for the time of SetGlobalTimer and RealSetGlobalTimer. A day of 7200 seconds makes 7200
// / 24 = 300 seconds to the game hour.
constexpr const char* kGTimes = "IDS V1.0\r\n7200 ONE_DAY\r\n";
constexpr const char* kAStyle = "IDS V1.0\r\n0 DEFAULT\r\n";
constexpr const char* kBoolean = "IDS V1.0\r\n0 FALSE\r\n1 TRUE\r\n";
// Script slots for ChangeAIScript. DEFAULT is 5 here but 0 in ASTYLE, which is why a symbol has to
// be looked up in the table its parameter names.
constexpr const char* kScrlev = "IDS V1.0\r\n0 OVERRIDE\r\n2 CLASS\r\n5 DEFAULT\r\n";
constexpr const char* kScroll = "IDS V1.0\r\n0 INSTANT\r\n";
constexpr const char* kJourType = "IDS V1.0\r\n1 QUEST\r\n2 QUEST_DONE\r\n4 INFO\r\n";
// Heard and Shout name this table, so it has to be there even though it holds no symbols. Shout
// ids can still be written as numbers.
constexpr const char* kShoutIds = "IDS V1.0\r\n";
constexpr const char* kHotKey = "IDS V1.0\r\n11 K\r\n";
// Sound slots for SetPlayerSound. The numbers have gaps, such as 14 to 17, so a slot cannot be
// worked out from its place in the list. Symbols are matched by their letters, so EXISTANCE5 has
// to keep its spelling.
constexpr const char* kSoundOff =
    "IDS V1.0\r\n0 INITIAL_MEETING\r\n1 MORALE\r\n2 HAPPY\r\n3 UNHAPPY_ANNOYED\r\n"
    "4 UNHAPPY_SERIOUS\r\n5 UNHAPPY_BREAKING_POINT\r\n6 LEADER\r\n7 TIRED\r\n8 BORED\r\n"
    "9 BATTLE_CRY1\r\n10 BATTLE_CRY2\r\n11 BATTLE_CRY3\r\n12 BATTLE_CRY4\r\n13 BATTLE_CRY5\r\n"
    "18 DAMAGE\r\n19 DYING\r\n20 HURT\r\n21 AREA_FOREST\r\n22 AREA_CITY\r\n"
    "23 AREA_DUNGEON\r\n24 AREA_DAY\r\n25 AREA_NIGHT\r\n26 SELECT_COMMON1\r\n"
    "27 SELECT_COMMON2\r\n28 SELECT_COMMON3\r\n29 SELECT_COMMON4\r\n30 SELECT_COMMON5\r\n"
    "31 SELECT_COMMON6\r\n32 SELECT_ACTION1\r\n33 SELECT_ACTION2\r\n34 SELECT_ACTION3\r\n"
    "35 SELECT_ACTION4\r\n36 SELECT_ACTION5\r\n37 SELECT_ACTION6\r\n38 SELECT_ACTION7\r\n"
    "43 SELECT_RARE1\r\n44 SELECT_RARE2\r\n45 CRITICAL_HIT\r\n46 CRITICAL_MISS\r\n"
    "47 TARGET_IMMUNE\r\n48 INVENTORY_FULL\r\n62 EXISTANCE5\r\n"
    "63 SPELL_DISRUPTED\r\n";
// The first digit gives the kind of spell and the rest its resource number: 2408 is SPWI408, 1101
// is SPPR101 and 3101 is SPIN101. The rows are only roughly in order (2406 comes after 2513), so
// look through all of them before adding one.
constexpr const char* kSpell =
    "IDS V1.0\r\n"
    "1101 CLERIC_HEAL\r\n"
    "2008 WIZARD_VOCALIZE\r\n2107 WIZARD_SPELL_TURNING\r\n2112 WIZARD_MIRROR_IMAGE\r\n"
    "2206 WIZARD_INVISIBILITY\r\n2408 WIZARD_STONE_SKIN\r\n2513 WIZARD_CHAIN_LIGHTNING\r\n"
    "2406 WIZARD_PROTECTION_FROM_MAGIC_WEAPONS\r\n2607 WIZARD_MISLEAD\r\n"
    "2608 WIZARD_DISINTEGRATE\r\n2609 WIZARD_TRUE_SIGHT\r\n2302 WIZARD_DISPEL_MAGIC\r\n"
    "2615 WIZARD_SUMMON_EFREET\r\n2701 WIZARD_FINGER_OF_DEATH\r\n2705 WIZARD_POWER_WORD_STUN\r\n"
    "2716 WIZARD_CHAOS\r\n2811 WIZARD_ABI_DALZIMS_HORRID_WILTING\r\n"
    "2809 WIZARD_NPC_SYMBOL_STUN\r\n2901 WIZARD_POWER_WORD_KILL\r\n2908 WIZARD_TIME_STOP\r\n"
    "2909 WIZARD_SPELL_TRAP\r\n"
    "3101 ROGUE_EVASION\r\n3102 ROGUE_ASSASINATION\r\n3103 THIEF_DETECT_ILLUSION\r\n"
    "3104 DRYAD_TELEPORT\r\n3105 POOF_GONE\r\n3106 SLAYER_CHANGE\r\n3107 VAMPIRE_DOMINATION\r\n";

}  // namespace

// The names here are the ones that signatures refer to, whatever case they use there: AStyle finds
// ASTYLE. A constant added above is not part of the game until it has its row here.
std::vector<GameResource> bg2_script_ids() {
    return {{"TRIGGER", "IDS", kTrigger},   {"ACTION", "IDS", kAction},
            {"OBJECT", "IDS", kObject},     {"EA", "IDS", kEa},
            {"GENERAL", "IDS", kGeneral},   {"GENDER", "IDS", kGender},
            {"RACE", "IDS", kRace},         {"CLASS", "IDS", kClass},
            {"STATE", "IDS", kState},       {"ALIGN", "IDS", kAlign},
            {"AREATYPE", "IDS", kAreaType}, {"STATS", "IDS", kStats},
            {"TIMEODAY", "IDS", kTimeODay}, {"GTIMES", "IDS", kGTimes},
            {"ASTYLE", "IDS", kAStyle},     {"BOOLEAN", "IDS", kBoolean},
            {"SCRLEV", "IDS", kScrlev},     {"SCROLL", "IDS", kScroll},
            {"JOURTYPE", "IDS", kJourType}, {"SHOUTIDS", "IDS", kShoutIds},
            {"HOTKEY", "IDS", kHotKey},     {"SOUNDOFF", "IDS", kSoundOff},
            {"SPELL", "IDS", kSpell}};
}

// Builds the states in memory and leaves the layout to build_dlg. There are no triggers or
// actions, so the file's three text tables stay empty.
std::string dialogue_of(int states, int replies) {
    DlgBytes d;
    // A count of zero or less still gives one state, as the header promises.
    for (int i = 0; i < std::max(states, 1); ++i) {
        // The state's text number is its own index, and -1 means that it has no trigger.
        DlgStateBytes state{i, -1, {}};
        for (int r = 0; r < replies; ++r)
            state.transitions.push_back({kDlgReply | kDlgExit, i * 10 + r, 0, 0, 0, "", 0});
        d.states.push_back(std::move(state));
    }
    return build_dlg(d);
}

// The map holds each name once and is walked in name order, so the result does not depend on how
// the caller lists the names.
std::vector<GameResource> dialogues(const std::map<std::string, int>& states) {
    std::vector<GameResource> out;
    // Eight replies give positions 0 to 7; a mod that inserts at a higher one needs more here.
    for (const auto& [name, count] : states) out.push_back({name, "DLG", dialogue_of(count, 8)});
    return out;
}

// The text is the opening and the closing SC marker with no condition and response block between
// them, which is still a complete compiled script.
std::vector<GameResource> empty_scripts(const std::vector<std::string>& names) {
    std::vector<GameResource> out;
    for (const std::string& name : names) out.push_back({name, "BCS", "SC\nSC\n"});
    return out;
}

}  // namespace mirel::testing
