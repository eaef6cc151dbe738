/*
 * Holds small IDS tables as text and hands them out as game resources. Each table is a version
 * line followed by lines that pair a number with a symbol or with a call and its parameters. The
 * word after a parameter's asterisk names the table its symbols come from, so `I:Alignment*Align`
 * leads to ALIGN.
 */
#include "support/script_ids.h"

namespace mirel::testing {

namespace {

constexpr const char* kTrigger =
    "IDS V1.0\r\n"
    "0x0002 AttackedBy(O:Object*,I:Style*AStyle)\r\n"
    "0x400F Global(S:Name*,S:Area*,I:Value*)\r\n"
    "0x4010 GlobalGT(S:Name*,S:Area*,I:Value*)\r\n"
    "0x4011 GlobalLT(S:Name*,S:Area*,I:Value*)\r\n"
    "0x4017 Race(O:Object*,I:Race*Race)\r\n"
    "0x4018 Class(O:Object*,I:Class*Class)\r\n"
    "0x401D Gender(O:Object*,I:Sex*Gender)\r\n"
    "0x401E See(O:Object*)\r\n"
    "0x4034 CombatCounter(I:Count*)\r\n"
    "0x4039 StateCheck(O:Object*,I:State*State)\r\n"
    "0x4043 InParty(O:Object*)\r\n"
    "0x4089 OR(I:OrCount*)\r\n"
    "0x40A0 RealGlobalTimerExpired(S:Name*,S:Area*)\r\n"
    "0x4012 GlobalTimerExpired(S:Name*,S:Area*)\r\n"
    "0x401F Alignment(O:Object*,I:Alignment*Align)\r\n"
    "0x4022 ReputationGT(O:Object*,I:Value*)\r\n"
    "0x4023 True()\r\n"
    "0x4027 CheckStatGT(O:Object*,I:Value*,I:StatNum*Stats)\r\n"
    "0x4026 CheckStatLT(O:Object*,I:Value*,I:StatNum*Stats)\r\n"
    "0x4047 HPPercentLT(O:Object*,I:Value*)\r\n"
    "0x404E AreaType(I:AreaType*AreaType)\r\n"
    "0x4060 PartyHasItem(S:ResRef*)\r\n"
    "0x4067 TimeOfDay(I:TimeOfDay*TimeODay)\r\n"
    "0x40C2 AreaCheck(S:ResRef*)\r\n";

// Numbers are decimal here, not hexadecimal as among the triggers. A is an action passed as a
// parameter and P a point.
constexpr const char* kAction =
    "IDS V1.0\r\n"
    "1 ActionOverride(O:Actor*,A:Action*)\r\n"
    "30 SetGlobal(S:Name*,S:Area*,I:Value*)\r\n"
    "106 PlaySound(S:Sound*)\r\n"
    "109 IncrementGlobal(S:Name*,S:Area*,I:Value*)\r\n"
    "137 StartDialogueNoSet(O:Object*)\r\n"
    "167 PlaySong(I:SongNum*)\r\n"
    "268 RealSetGlobalTimer(S:Name*,S:Area*,I:Time*)\r\n"
    "3 Attack(O:Target*)\r\n"
    "7 MoveToObject(O:Target*)\r\n"
    "40 StartDialogue(S:DialogFile*,O:Target*)\r\n"
    "61 SetGlobalTimer(S:Name*,S:Area*,I:Time*GTimes)\r\n"
    "63 Wait(I:Time*)\r\n"
    "97 LeaveParty()\r\n"
    "108 EscapeArea()\r\n"
    "121 StartCutSceneMode()\r\n"
    "122 EndCutSceneMode()\r\n"
    "143 ReputationInc(I:Value*)\r\n"
    "202 FadeToColor(P:Point*,I:Blue*)\r\n"
    "203 FadeFromColor(P:Point*,I:Blue*)\r\n"
    "269 DisplayStringHead(O:Object*,I:StrRef*)\r\n"
    "273 RestParty()\r\n"
    "147 ApplySpellRES(S:RES*,O:Target*)\r\n";

constexpr const char* kObject = "IDS V1.0\r\n1 Myself\r\n2 Player1\r\n40 NearestEnemyOf\r\n";
constexpr const char* kAlign = "IDS V1.0\r\n0x01 MASK_GOOD\r\n0x03 MASK_EVIL\r\n";
constexpr const char* kAreaType = "IDS V1.0\r\n0x0010 FOREST\r\n";
// Third parameter of CheckStatGT and CheckStatLT: INT stands for 38 there.
constexpr const char* kStats = "IDS V1.0\r\n25 LORE\r\n38 INT\r\n39 WIS\r\n42 CHR\r\n";
constexpr const char* kTimeODay = "IDS V1.0\r\n0 DAY\r\n2 NIGHT\r\n";
// Lets SetGlobalTimer take ONE_DAY in place of 7200.
constexpr const char* kGTimes = "IDS V1.0\r\n7200 ONE_DAY\r\n";
// No trigger or action above names this table; object specifiers such as [ENEMY] use it.
constexpr const char* kEa = "IDS V1.0\r\n2 PC\r\n255 ENEMY\r\n";
constexpr const char* kGender = "IDS V1.0\r\n1 MALE\r\n2 FEMALE\r\n";
constexpr const char* kRace = "IDS V1.0\r\n1 HUMAN\r\n2 ELF\r\n";
constexpr const char* kClass = "IDS V1.0\r\n5 BARD\r\n202 MAGE_ALL\r\n206 BARD_ALL\r\n208 DRUID_ALL\r\n";
constexpr const char* kState = "IDS V1.0\r\n0x00000000 STATE_NORMAL\r\n0x00000800 STATE_DEAD\r\n";

}  // namespace

// Each call builds a new list, so a caller may extend a table's content without touching the
// constants. Tables are found by their exact upper-case name.
std::vector<GameResource> script_ids() {
    return {{"TRIGGER", "IDS", kTrigger}, {"ACTION", "IDS", kAction}, {"OBJECT", "IDS", kObject},
            {"EA", "IDS", kEa},           {"GENDER", "IDS", kGender}, {"RACE", "IDS", kRace},
            {"CLASS", "IDS", kClass},     {"STATE", "IDS", kState},
            {"ALIGN", "IDS", kAlign},     {"AREATYPE", "IDS", kAreaType},
            {"STATS", "IDS", kStats},     {"TIMEODAY", "IDS", kTimeODay},
            {"GTIMES", "IDS", kGTimes}};
}

}  // namespace mirel::testing
