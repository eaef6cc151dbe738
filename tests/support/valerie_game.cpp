/*
 * Builds the fixture games that the Valerie mod is installed on. Two functions describe a game as
 * lists of resource names, and write_valerie_game turns each name into a minimal resource, packs
 * them all into one archive and writes the loose files beside it. The script tables are the shared
 * ones plus the entries added here. The two descriptions differ only in data, so another game
 * needs just another filled-in ValerieGame.
 */
#include "support/valerie_game.h"

#include <string>
#include <utility>
#include <vector>

#include "support/area_files.h"
#include "support/dlg_files.h"
#include "support/mod_games.h"
#include "support/script_ids.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::testing {

// Each state takes its own index as its first field and gets a single kDlgExit entry. A count of
// 16 gives states 0 to 15, so a mod may refer to state 15 but not to 16.
std::string dialogue_of_states(int count) {
    DlgBytes d;
    for (int i = 0; i < count; ++i) d.states.push_back({i, -1, {{kDlgExit, 0, 0, 0, 0, "", 0}}});
    return build_dlg(d);
}

namespace {

// The game's script tables: the shared ones with the entries the mod's scripts and dialogues use
// added.
std::vector<GameResource> valerie_ids() {
    std::vector<GameResource> resources = script_ids();
    // Each text holds whole lines without a version line, since it is added to the end of a table
    // that already has one. The closing CRLF keeps the table open for more.
    const std::vector<std::pair<std::string, std::string>> more = {
        {"TRIGGER",
         "0x4016 Dead(S:Name*)\r\n0x402D ReputationLT(O:Object*,I:Value*)\r\n"
         "0x4055 NumTimesTalkedTo(I:Num*)\r\n0x4056 NumTimesTalkedToGT(I:Num*)\r\n"
         "0x4076 Kit(O:Object*,I:Kit*Kit)\r\n0x4079 IsGabber(O:Object*)\r\n"
         "0x4086 InMyArea(O:Object*)\r\n0x4090 InPartyAllowDead(O:Object*)\r\n"
         "0x4049 HotKey(I:Key*HotKey)\r\n0x002F Heard(O:Object*,I:ID*)\r\n"},
        {"ACTION",
         "96 JoinParty()\r\n228 EscapeAreaMove(S:Area*,I:X*,I:Y*,I:Face*)\r\n"
         "213 DropInventory()\r\n26 ChangeAIScript(S:ScriptFile*,I:Level*Scrlev)\r\n"
         "133 ClearAllActions()\r\n36 Continue()\r\n"
         "7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\r\n111 DestroySelf()\r\n"
         "139 Dialogue(O:Object*)\r\n299 SetName(I:StrRef*)\r\n"
         "344 SetPlayerSound(O:Object*,I:StrRef*,I:Slot*SOUNDOFF)\r\n83 SmallWait(I:Time*)\r\n"
         "214 TakeCreatureItems(O:Object*,I:Type*TAKEITEM)\r\n106 Shout(I:ID*)\r\n"},
        {"RACE", "3 HALF_ELF\r\n4 DWARF\r\n5 HALFLING\r\n6 GNOME\r\n7 HALFORC\r\n"},
        {"CLASS",
         "1 MAGE\r\n2 FIGHTER\r\n3 CLERIC\r\n4 THIEF\r\n6 PALADIN\r\n11 DRUID\r\n"
         "12 RANGER\r\n19 SORCERER\r\n20 MONK\r\n"},
        {"AREATYPE", "0x0001 OUTDOOR\r\n0x0002 DAYNIGHT\r\n0x0008 CITY\r\n0x0020 DUNGEON\r\n"},
    };
    // Lines are added only where a table of that name exists. A name that script_ids() doesn't
    // return would be skipped without a word, so a wholly new table has to be pushed as its own
    // resource, as is done below.
    for (GameResource& resource : resources)
        for (const auto& [name, lines] : more)
            if (resource.name == name && resource.extension == "IDS") resource.content += lines;
    std::string soundoff = "IDS V1.0\r\n";
    // The numbers come from the order of the names: INITIAL_MEETING is 0, BATTLE_CRY1 is 9 and
    // SET_A_TRAP is 46. A name put in the middle would shift all the later ones.
    int slot = 0;
    for (const char* name : {"INITIAL_MEETING", "MORALE",          "HAPPY",
                             "UNHAPPY_ANNOYED", "UNHAPPY_SERIOUS", "UNHAPPY_BREAKING_POINT",
                             "LEADER",          "TIRED",           "BORED",
                             "BATTLE_CRY1",     "BATTLE_CRY2",     "BATTLE_CRY3",
                             "BATTLE_CRY4",     "BATTLE_CRY5",     "ATTACK1",
                             "ATTACK2",         "ATTACK3",         "ATTACK4",
                             "DAMAGE",          "DYING",           "HURT",
                             "AREA_FOREST",     "AREA_CITY",       "AREA_DUNGEON",
                             "AREA_DAY",        "AREA_NIGHT",      "SELECT_COMMON1",
                             "SELECT_COMMON2",  "SELECT_COMMON3",  "SELECT_COMMON4",
                             "SELECT_COMMON5",  "SELECT_COMMON6",  "SELECT_ACTION1",
                             "SELECT_ACTION2",  "SELECT_ACTION3",  "SELECT_ACTION4",
                             "SELECT_ACTION5",  "SELECT_ACTION6",  "SELECT_ACTION7",
                             "CRITICAL_HIT",    "CRITICAL_MISS",   "TARGET_IMMUNE",
                             "INVENTORY_FULL",  "PICKED_POCKET",   "HIDDEN_IN_SHADOWS",
                             "SPELL_DISRUPTED", "SET_A_TRAP"})
        soundoff += std::to_string(slot++) + " " + name + "\r\n";
    // The tables from here on are named by parameters added above: SOUNDOFF by SetPlayerSound,
    // SCRLEV by ChangeAIScript, HOTKEY by HotKey and TAKEITEM by TakeCreatureItems.
    resources.push_back({"SOUNDOFF", "IDS", soundoff});
    resources.push_back({"SCRLEV", "IDS",
                         "IDS V1.0\r\n0 OVERRIDE\r\n2 CLASS\r\n3 RACE\r\n"
                         "4 GENERAL\r\n5 DEFAULT\r\n"});
    // HotKey(K) thus compiles to 75, the character code of K.
    resources.push_back({"HOTKEY", "IDS", "IDS V1.0\r\n75 K\r\n"});
    resources.push_back({"TAKEITEM", "IDS", "IDS V1.0\r\n0 ALL\r\n1 EQUIPPED\r\n2 BACKPACK\r\n"});
    return resources;
}

}  // namespace

ValerieGame bgee_valerie_game() {
    ValerieGame game;
    // Makes write_valerie_game add engine.lua.
    game.enhanced = true;
    game.areas = {"AR2600", "AR1500", "AR2000", "AR0500", "AR0400", "AR1400", "AR2400",
                  "AR2700", "AR2800", "AR2900", "AR3100", "AR3200", "AR3500", "AR3600",
                  "AR3700", "AR3800", "AR3900", "AR4100", "AR4200", "AR4300", "AR4400",
                  "AR4500", "AR4600", "AR5000", "AR5200", "AR5300", "AR5500", "AR5100",
                  "AR5400", "AR2300", "AR3400", "AR4900", "AR0900", "AR2626", "AR4000"};
    // This name isn't among the areas, so the game gets a script for it but no area file.
    game.scripts = {"AR4800"};
    game.banters = {"BAJANT", "BALORA", "BBRANW", "BCORAN", "BDYNAH", "BEDWIN", "BELDOT",
                    "BFALDO", "BGARRI", "BIMOEN", "BJAHEI", "BKAGAI", "BKHALI", "BKIVAN",
                    "BMINSC", "BMONTA", "BQUAYL", "BSAFAN", "BSHART", "BSKIE",  "BTIAX",
                    "BVICON", "BXANNN", "BXZAR",  "BYESLI"};
    // The other game has the same talkers except for SENDAI, which is BGSENDAI there.
    game.talkers = {"SILKE",  "MARL",   "BERRUN", "KRUMM",  "SENDAI", "MULAHE", "KISSIQ", "MELICA",
                    "ULCAST", "DRASUS", "DAVAEO", "NIEMAI", "HANNAH", "OCELLI", "CYTHAN", "SAREVO"};
    // After the version line come the default value, the column heading and one row, which points
    // to the BIMOEN dialogue listed among the banters.
    game.interdia = "2DA V1.0\r\n*\r\n        FILE\r\nIMOEN   BIMOEN\r\n";
    return game;
}

ValerieGame bgt_valerie_game() {
    // The enhanced flag is left at its default here.
    ValerieGame game;
    game.areas = {"AR7200", "AR6200", "ARW500", "ARW000", "ARD000", "AR7500", "AR8300", "AR8900",
                  "AR6600", "AR6900", "AR9000", "AR9200", "AR7100", "AR9400", "AR9500", "AR9600",
                  "AR9700", "AR9799", "ARA100", "AR3100", "AR3200", "AR3300", "AR3400", "AR3499",
                  "AR3900", "AR4200", "AR4300", "AR4600", "AR4100", "AR4400", "AR6800", "AR9300",
                  "AR3800", "AR7900", "AR6526", "AR9900"};
    game.scripts = {"AR3700", "ARAM00"};
    // Imoen's banter file is missing: the mod makes it.
    game.banters = {"BAJANT", "BALORA", "BBRANW",  "BCORAN",  "BDYNA",  "BEDWIN",
                    "BELDOT", "BFALDO", "BGARRI",  "BJAHEIR", "BKAGAI", "BKHALI",
                    "BKIVAN", "BMINSC", "BMONTA",  "BQUAYL",  "BSAFAN", "BSHART",
                    "BSKIE",  "BTIAX",  "BVICONI", "BXANNN",  "BXZAR",  "BYESLI"};
    game.talkers = {"SILKE",  "MARL",   "BERRUN", "KRUMM",  "BGSENDAI", "MULAHE",
                    "KISSIQ", "MELICA", "ULCAST", "DRASUS", "DAVAEO",   "NIEMAI",
                    "HANNAH", "OCELLI", "CYTHAN", "SAREVO"};
    // Throne of Bhaal's table, whose row 17 the mod mends.
    game.interdia = "2DA V1.0\r\n*\r\n        FILE\r\n";
    // Rows count from 1: NPC1 to NPC16, then IMOEN2 in place of NPC17, then NPC18 and NPC19. The
    // number in each name keeps the rows distinct.
    for (int row = 1; row < 20; ++row)
        game.interdia +=
            row == 17 ? "IMOEN2   BIMOEN25\r\n" : "NPC" + std::to_string(row) + "   BNPC\r\n";
    return game;
}

// Everything meant for the archive is gathered first, because write_game gets the complete list in
// one call. The loose files follow through TempDir::write.
void write_valerie_game(const TempDir& dir, const ValerieGame& game) {
    std::vector<GameResource> resources = valerie_ids();
    // The areas the mod flags as outdoor, forest or city (the first ones also mark the game).
    for (const std::string& area : game.areas) resources.push_back({area, "ARE", build_area({})});
    // The scripts the mod extends.
    for (const std::string& script : game.scripts)
        resources.push_back({script, "BCS", kEmptyScript});
    // The banter files of the party members Valerie talks with.
    for (const std::string& banter : game.banters)
        resources.push_back({banter, "DLG", one_state_dialogue()});
    // The dialogues she interjects into, up to the highest state she names.
    for (const std::string& talker : game.talkers)
        resources.push_back({talker, "DLG", dialogue_of_states(16)});
    resources.push_back({"INTERDIA", "2DA", game.interdia});
    // One row under three column headings: IMOENP, IMOENJ and IMOEND in turn.
    resources.push_back({"PDIALOG", "2DA",
                         "2DA V1.0\r\n***\r\n        POST_DIALOG_FILE JOIN_DIALOG_FILE "
                         "DREAM_SCRIPT_FILE\r\nIMOEN   IMOENP  IMOENJ  IMOEND\r\n"});
    // The Kit trigger's second parameter takes its symbols from this table.
    resources.push_back({"KIT", "IDS", "IDS V1.0\r\n0x4000 TRUECLASS\r\n0x4001 BERSERKER\r\n"});
    // The escaped text holds one backslash, the separator that the games use in archive names.
    write_game(dir, {GameArchive{"data\\GAME.BIF", resources}});
    // The file is empty, so only its presence can tell the program anything.
    if (game.enhanced) dir.write("engine.lua", "");
    // Writing a file creates its parent folders, which is how the game gets an override folder
    // with no resources in it.
    dir.write("override/.keep", "");
    // The table holds "String 0" to "String 2", so the first string appended to it becomes number
    // 3.
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
}

}  // namespace mirel::testing
