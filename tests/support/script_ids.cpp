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
    "0x40A0 RealGlobalTimerExpired(S:Name*,S:Area*)\r\n";

constexpr const char* kAction =
    "IDS V1.0\r\n"
    "1 ActionOverride(O:Actor*,A:Action*)\r\n"
    "30 SetGlobal(S:Name*,S:Area*,I:Value*)\r\n"
    "106 PlaySound(S:Sound*)\r\n"
    "109 IncrementGlobal(S:Name*,S:Area*,I:Value*)\r\n"
    "137 StartDialogueNoSet(O:Object*)\r\n"
    "167 PlaySong(I:SongNum*)\r\n"
    "268 RealSetGlobalTimer(S:Name*,S:Area*,I:Time*)\r\n";

constexpr const char* kObject = "IDS V1.0\r\n1 Myself\r\n2 Player1\r\n";
constexpr const char* kEa = "IDS V1.0\r\n2 PC\r\n255 ENEMY\r\n";
constexpr const char* kGender = "IDS V1.0\r\n1 MALE\r\n2 FEMALE\r\n";
constexpr const char* kRace = "IDS V1.0\r\n1 HUMAN\r\n2 ELF\r\n";
constexpr const char* kClass = "IDS V1.0\r\n5 BARD\r\n206 BARD_ALL\r\n208 DRUID_ALL\r\n";
constexpr const char* kState = "IDS V1.0\r\n0x00000000 STATE_NORMAL\r\n0x00000800 STATE_DEAD\r\n";

}  // namespace

std::vector<GameResource> script_ids() {
    return {{"TRIGGER", "IDS", kTrigger}, {"ACTION", "IDS", kAction}, {"OBJECT", "IDS", kObject},
            {"EA", "IDS", kEa},           {"GENDER", "IDS", kGender}, {"RACE", "IDS", kRace},
            {"CLASS", "IDS", kClass},     {"STATE", "IDS", kState}};
}

}  // namespace mirel::testing
