/*
 * Gathers one list of resources in memory and writes it out as a playable game folder. The script
 * tables, dialogues and empty scripts come from the shared second-game helpers, while creatures,
 * areas and 2DA tables are added here with the bytes the mod's edits depend on. The whole list
 * goes into a single archive, and the loose folders and the string table are written after it.
 */
#include "support/arath_game.h"

#include "support/area_files.h"
#include "support/bg2_game.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/inventory_files.h"
#include "support/resource_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::testing {

namespace {

// The joinable NPCs' banter files, Imoen's last and naming the first game's file, where the mod's
// SET_2DA_ENTRY 17 1 2 mends it (the version line and the column names count as rows of two).
std::string interdia() {
    // NONE is a single word, so a count of the rows with at least two columns passes over it: the
    // version line is row 0 and the column names are row 1.
    std::string table = "2DA V1.0\r\nNONE\r\n           FILE       25FILE\r\n";
    // These fifteen names fill rows 2 to 16, which leaves row 17 to IMOEN2. Adding or dropping a
    // name here shifts her row, and the mod's edit would then land on another line.
    for (const char* npc : {"AERIE", "ANOMEN", "CERND", "EDWIN", "HAERDALIS", "JAHEIRA", "JAN",
                            "KELDORN", "KORGAN", "MAZZY", "MINSC", "NALIA", "VALYGAR", "VICONIA",
                            "YOSHIMO"})
        table += std::string(npc) + "      B" + npc + "     B" + npc + "25\r\n";
    // Column 0 is the row's own name, so column 1 is BIMOEN.
    return table + "IMOEN2     BIMOEN     BIMOEN25\r\n";
}

// Yoshimo's betrayal, whose one reply turns him hostile.
std::string yoshimox() {
    DlgBytes d;
    // The trigger of -1 leaves the state without a condition. Only the exit and action bits are
    // set, so the zeros for reply, journal and trigger are written but not marked as in use, while
    // action 0 is the index of the text below.
    d.states = {{0, -1, {{kDlgExit | kDlgAction, 0, 0, 0, 0, "", 0}}}};
    d.actions = {"Enemy()"};
    return build_dlg(d);
}

}  // namespace

// A count of N gives states 0 to N - 1, so BANOMEN with 465 has states up to 464. If the mod comes
// to name a higher state, its count here has to grow with it.
void write_arath_game(const TempDir& dir) {
    std::vector<GameResource> resources = bg2_script_ids();
    // The game dialogues the mod's dialogues extend, interject into or chain through, each with
    // one state past the highest the mod names.
    const std::vector<GameResource> talks = dialogues({
        {"ACOLYTE1", 2}, {"AERIEJ", 1}, {"AMMAYOR", 6}, {"ANNO1", 1}, {"ANOMENJ", 1}, {"ARAN", 50},
        {"ARGRIM", 1}, {"ARNBOY01", 1}, {"BAERIE", 1}, {"BAERIE25", 1}, {"BANOME25", 1},
        {"BANOMEN", 465}, {"BAZDRA01", 1}, {"BAZEYE01", 10}, {"BCERND", 1}, {"BCERND25", 1},
        {"BDOCK2", 2}, {"BEAST", 7}, {"BEDWIN", 1}, {"BEDWIN25", 1}, {"BFTOWN3", 1},
        {"BHAERD25", 1}, {"BHAERDA", 1}, {"BIMOEN2", 1}, {"BIMOEN25", 1}, {"BJAHEI25", 1},
        {"BJAHEIR", 1}, {"BJAN", 1}, {"BJAN25", 1}, {"BKELDO25", 1}, {"BKELDOR", 1},
        {"BKORGA25", 1}, {"BKORGAN", 1}, {"BMAZZY", 1}, {"BMAZZY25", 1}, {"BMINSC", 1},
        {"BMINSC25", 1}, {"BMTOWN3", 1}, {"BNALIA", 1}, {"BNALIA25", 1}, {"BODHI", 2},
        {"BODHIAMB", 7}, {"BOOTER", 4}, {"BRAT3", 5}, {"BSAREV25", 1}, {"BSHOP01", 2},
        {"BURCH2", 1}, {"BVALYG25", 1}, {"BVALYGA", 1}, {"BVICONI", 1}, {"BYLANNA", 6},
        {"BYOSHIM", 1}, {"C6BODHI", 29}, {"C6DRIZZ1", 2}, {"C6ELHAN2", 77}, {"C6REGIS1", 3},
        {"CEFALD04", 4}, {"CELVAN", 2}, {"CIVIL02", 1}, {"DASLAVE1", 11}, {"DBEGGAR", 9},
        {"DELCIA", 33}, {"DELTOW01", 1}, {"DHARLOT1", 1}, {"DMTOWN2", 1}, {"DOGHMA", 11},
        {"ELGEA", 1}, {"FATESP", 9}, {"FFCUST02", 3}, {"FINSOL01", 33}, {"FIRKRA01", 7},
        {"FTOWN7", 1}, {"GIRL2", 6}, {"GMTOWN02", 4}, {"GNOBLEF2", 2}, {"HAEGAN", 2},
        {"HELLJON", 11}, {"HENDAK", 64}, {"HGNYA01", 30}, {"HGWRA01", 26}, {"IMNBOOK1", 5},
        {"IMOEN2J", 1}, {"INSPECT", 14}, {"JAHEIRAJ", 1}, {"JARLAXLE", 1}, {"KALAH2", 12},
        {"KELDORJ", 1}, {"KORGANJ", 1}, {"LEHTIN", 23}, {"LISSA", 5}, {"MAZZYJ", 1},
        {"MESSEN", 16}, {"MINSCJ", 1}, {"MURTLEN", 1}, {"NALIAJ", 1}, {"NOBLEW1", 1},
        {"OGHMONK1", 7}, {"ORIONA", 1}, {"PIRMUR01", 4}, {"PLAYER1", 34}, {"POSTUL1", 8},
        {"PPDILI", 3}, {"PPIMOEN", 3}, {"PPIRENI2", 36}, {"PPSAEM2", 2}, {"RIFTG03", 8},
        {"SAHBEH01", 8}, {"SAHPR1", 2}, {"SALVANAS", 1}, {"SARKIS01", 16}, {"SARMEL01", 37},
        {"SARVOLO", 10}, {"SARWAI01", 2}, {"SBWENCH", 5}, {"SENDAI", 14}, {"SUAVATAR", 6},
        {"SUDEMIN", 24}, {"TIRDIR", 3}, {"TREVIL01", 25}, {"TRGYP02", 3}, {"UDPHAE01", 11},
        {"UDSOLA01", 2}, {"VALYGARJ", 1}, {"VICONIJ", 1}, {"WARSAGE", 7}, {"YOSHJ", 114},
    });
    // The list is kept in a variable because both iterators must come from the same vector; two
    // calls would return two different ones.
    resources.insert(resources.end(), talks.begin(), talks.end());
    // A name may occur under several types: BODHIAMB is a dialogue and a script, AR6200 a script
    // and an area. The type tells such resources apart.
    const std::vector<GameResource> scripts =
        empty_scripts({"AR0406", "AR0809", "AR6200", "AR1900", "AR1901", "AR4000", "BALDUR",
                       "CLEANSE", "BODHIAMB", "VAMPAMB", "CUT218G"});
    resources.insert(resources.end(), scripts.begin(), scripts.end());
    // The creatures the mod copies under new names.
    for (const char* name : {"MESSEN", "SLARCH1", "SLGUARD1", "SLGUARD2", "SLMAGE1", "SLSLAV01",
                             "MADEEN", "NOBLEW1"})
        resources.push_back({name, "CRE", creature_file_bytes(200, 200)});
    resources.insert(
        resources.end(),
        {// Throne of Bhaal's marker, and the areas given new regions.
         {"AR6200", "ARE", area_file_bytes("AREAV1.0", {})},
         {"AR0404", "ARE", build_area({})},
         {"AR0405", "ARE", build_area({})},
         {"AR0700", "ARE", build_area({})},
         // The vampire whose quest item becomes Arath's body, and two mages given an amulet.
         {"VAMPANO", "CRE", creature_with_items({{"MISC5B"}}, {{18, 0}})},
         {"SUELF10", "CRE", creature_with_items({{"SW1H01"}}, {{9, 0}})},
         {"HAEGAN", "CRE", creature_with_items({}, {})},
         {"MISCBM", "ITM", item_file_bytes(ItemFile{})},
         {"YOSHIMOX", "DLG", yoshimox()},
         {"INTERDIA", "2DA", interdia()},
         {"PDIALOG", "2DA",
          "2DA V1.0\r\nNONE\r\n             POST_DIALOG_FILE   JOIN_DIALOG_FILE   "
          "DREAM_SCRIPT_FILE  25POST_DIALOG_FILE 25JOIN_DIALOG_FILE 25DREAM_SCRIPT_FILE "
          "25OVERRIDE_SCRIPT_FILE\r\n"
          "AERIE        AERIEP             AERIEJ             AERIED             AERIE25P"
          "           AERIE25J           AERIE25D           AERIE25\r\n"},
         {"MASTAREA", "2DA", "2DA V1.0\r\n0\r\n        VALUE\r\nAR0020  value\r\n"},
         {"SONGLIST", "2DA",
          "2DA V1.0\r\n****\r\n        RESOURCE     \r\n0       No_music     ****\r\n"
          "1       Battle1      BC1.MUS\r\n"},
         {"KIT", "IDS",
          "IDS V1.0\r\n0x00004000 TRUECLASS\r\n0x4001 BERSERKER\r\n0x4002 WIZARDSLAYER\r\n"
          "0x40000000 BARBARIAN\r\n"}});
    // All resources must be in the list by now, since the archive is built from it here. None of
    // them is put in override, so a reader has to find them through the archive.
    write_game(dir, {GameArchive{"data\\GAME.BIF", resources}});
    // The empty file is there to make the folder exist.
    dir.write("override/.keep", "");
    dir.write("music/.keep", "");
    // Dialogue texts are numbers into this table. The largest that dialogue_of gives here is in
    // BANOMEN's last state, 464 * 10 + 7 = 4647, well inside the 80000 entries.
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(80000)));
}

}  // namespace mirel::testing
