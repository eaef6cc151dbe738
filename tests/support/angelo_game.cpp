/*
 * Builds a small game on disk that holds what a mod refers to. One list of resources grows step by
 * step, from the IDS tables for scripts through dialogues, scripts, areas and creatures to 2DA
 * tables, and then goes into a single archive. Loose files follow: two folders, a marker for the
 * enhanced variant, and dialog.tlk.
 */
#include "support/angelo_game.h"

#include "support/bg2_game.h"
#include "support/game_files.h"
#include "support/resource_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::testing {

void write_angelo_game(const TempDir& dir, bool enhanced) {
    // The list starts with the IDS tables, and the later steps only append to it. When the mod
    // names a dialogue that is not listed below, it needs an entry there, and when it names a
    // higher state, the number beside the dialogue has to grow.
    std::vector<GameResource> resources = bg2_script_ids();
    // The game dialogues the mod's dialogues extend, interject into or chain through, each with
    // one state past the highest the mod names.
    const std::vector<GameResource> talks = dialogues({
        {"ABAZIGAL", 2}, {"ACOLYTE3", 1}, {"AERIE25J", 1}, {"AERIEJ", 1}, {"AESOLD", 4},
        {"ANOME25J", 1}, {"ANOMENJ", 151}, {"ARAN", 60}, {"ARNGRL01", 1}, {"BAERIE", 1},
        {"BAERIE25", 1}, {"BALTH", 26}, {"BANOME25", 1}, {"BANOMEN", 1}, {"BCERND25", 1},
        {"BEDWIN", 1}, {"BEDWIN25", 1}, {"BHAERD25", 1}, {"BHAERDA", 1}, {"BHCRYPT", 1},
        {"BIMOEN25", 1}, {"BJAHEI25", 1}, {"BJAHEIR", 1}, {"BJAN", 1}, {"BJAN25", 1},
        {"BKELDO25", 1}, {"BKELDOR", 1}, {"BKORGA25", 1}, {"BKORGAN", 1}, {"BMAZZY", 1},
        {"BMAZZY25", 1}, {"BMINSC", 1}, {"BMINSC25", 1}, {"BNALIA", 1}, {"BNALIA25", 1},
        {"BODHI", 7}, {"BODHIAMB", 6}, {"BPROST1", 1}, {"BSAREV25", 1}, {"BVALYG25", 1},
        {"BVALYGA", 1}, {"BVICON25", 1}, {"BVICONI", 1}, {"BYLANNA", 14}, {"BYOSHIM", 1},
        {"C6BODHI", 29}, {"C6ELHAN", 44}, {"C6ELHAN2", 46}, {"CELVAN", 2}, {"CERNDJ", 1},
        {"CHALPC01", 1}, {"CLKID", 1}, {"CLMOM", 1}, {"COPCUST1", 1}, {"CORNEIL", 9},
        {"CROTHF01", 4}, {"DELON", 16}, {"DSHOP02", 1}, {"EDWIN", 35}, {"EDWINJ", 1},
        {"FATESP", 9}, {"FINMEL01", 1}, {"FINSOL01", 33}, {"FIRKRA02", 1}, {"GAAL", 2},
        {"GARREN", 1}, {"GEMJEB01", 12}, {"GIRL2", 1}, {"GORPOL1", 2}, {"HABREGA", 1},
        {"HAERD25J", 1}, {"HAERDAJ", 1}, {"HELLJON", 11}, {"HELLSARE", 20}, {"HENDAK", 19},
        {"HGWRA01", 26}, {"HIST1", 1}, {"IMOEN25J", 1}, {"IMOEN2J", 1}, {"INSPECT", 14},
        {"ISAEA", 23}, {"JAHEI25J", 1}, {"JAHEIRAJ", 35}, {"JANJ", 7}, {"KELDO25J", 1},
        {"KELDORJ", 1}, {"KORGANJ", 1}, {"LEHTIN", 18}, {"MADAM", 1}, {"MAEVAR", 1}, {"MARIA", 6},
        {"MAZZYJ", 9}, {"MINSCJ", 1}, {"MOOK", 1}, {"NALIA", 53}, {"NALIAJ", 1}, {"NEB", 6},
        {"PBHUNT01", 4}, {"PIRCOM01", 1}, {"PIRMUR01", 2}, {"PIRMUR10", 2}, {"PLAYER1", 34},
        {"PPDILI", 1}, {"PPIRENI1", 29}, {"PPSAEM", 43}, {"PPSAEM2", 25}, {"PPSIME", 9},
        {"RENAL", 110}, {"RIFTG03", 1}, {"SAHBEH01", 36}, {"SAHKNG01", 1}, {"SAMIA", 11},
        {"SARBAR02", 1}, {"SAREV25A", 1}, {"SAREV25J", 1}, {"SARMEL01", 37}, {"SARTEM01", 1},
        {"SARVOLO", 10}, {"SCSARLES", 1}, {"SENDAI", 14}, {"SENGUA03", 2}, {"SEVBAR01", 2},
        {"SHADEL", 5}, {"SHAGRL01", 4}, {"SLILMAT", 5}, {"TASSA", 8}, {"TAZOK", 4}, {"TIANA", 1},
        {"TIRDIR", 2}, {"TOLGER", 76}, {"TRAX", 2}, {"TRCUT07", 5}, {"TRGRD03", 9}, {"TRGYP02", 3},
        {"UDPHAE01", 43}, {"UDSILVER", 1}, {"UDSOLA01", 11}, {"VALYGARJ", 1}, {"VICON25J", 1},
        {"VICONI", 11}, {"VICONIJ", 1}, {"WENCH1", 1}, {"YOSHIMOX", 1}, {"YOSHJ", 114},
    });
    // Appending copies the dialogues, so talks is not needed after this line. Nothing here looks
    // for duplicates: a name entered twice with the same type would go into the archive twice.
    resources.insert(resources.end(), talks.begin(), talks.end());
    // The scripts the mod extends.
    const std::vector<GameResource> scripts = empty_scripts({
        "AR0500", "AR0515", "AR0800", "AR1000", "AR1005", "ANOMEN", "IMOEN2", "AR0809",
        "BODHIAMB", "CLEANSE", "AR0900", "ANOM25", "IMOE25", "HAER25", "AR5003", "AR6200",
        "CUT218G", "PLAYER1D", "BALDUR25",
    });
    // A name may return under another type: BODHIAMB is both a dialogue and a script, and AR6200
    // and AR1005 are scripts here and areas below. The type in a resource's second field keeps
    // them apart.
    resources.insert(resources.end(), scripts.begin(), scripts.end());
    // Each 2DA text has its signature, a default value and the column names on its first three
    // lines, and rows after that. A row starts with its own label, which has no column name, so
    // the AERIE row of PDIALOG holds a label and seven values for seven columns. Keep these counts
    // equal when adding a column, or later values shift under the wrong heading.
    resources.insert(
        resources.end(),
        {// Throne of Bhaal's marker, and the prison area the mod gives a script.
         {"AR6200", "ARE", area_file_bytes("AREAV1.0", {})},
         {"AR1005", "ARE", area_file_bytes("AREAV1.0", {})},
         // The creatures the mod copies under new names, and the one whose presence means
         // Throne of Bhaal is installed.
         {"BMERCH1", "CRE", creature_file_bytes(100, 100)},
         {"NOBL4", "CRE", creature_file_bytes(101, 101)},
         {"SHOP01", "CRE", creature_file_bytes(102, 102)},
         {"BAMNG01", "CRE", creature_file_bytes(103, 103)},
         {"MEL01", "CRE", creature_file_bytes(104, 104)},
         {"SONGLIST", "2DA",
          "2DA V1.0\r\n****\r\n        RESOURCE     \r\n0       No_music     ****\r\n"
          "1       Battle1      BC1.MUS\r\n"},
         {"ITEMDIAL", "2DA", "2DA V1.0\r\n*\r\n        STRREF  DIALOG\r\nMISC2B  1000    x\r\n"},
         {"INTERDIA", "2DA",
          "2DA V1.0\r\nNONE\r\n             FILE          25FILE\r\nAERIE        BAERIE        BAERIE25\r\n"},
         {"PDIALOG", "2DA",
          "2DA V1.0\r\nNONE\r\n             POST_DIALOG_FILE   JOIN_DIALOG_FILE   "
          "DREAM_SCRIPT_FILE  25POST_DIALOG_FILE 25JOIN_DIALOG_FILE 25DREAM_SCRIPT_FILE "
          "25OVERRIDE_SCRIPT_FILE\r\n"
          "AERIE        AERIEP             AERIEJ             AERIED             AERIE25P"
          "           AERIE25J           AERIE25D           AERIE25\r\n"}});
    // The archive is given the list as it stands now, so a resource must be appended above this
    // call to be part of the game.
    write_game(dir, {GameArchive{"data\\GAME.BIF", resources}});
    // An empty file is enough to make the folder exist; the same goes for music below.
    dir.write("override/.keep", "");
    dir.write("music/.keep", "");
    // The two variants differ in this file alone. It is empty, so its presence is what counts, and
    // the resources are the same either way.
    if (enhanced) dir.write("engine.lua", "");
    // The table has to be long enough for the string numbers used in the resources, such as 1000
    // in the ITEMDIAL row.
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(80000)));
}

}  // namespace mirel::testing
