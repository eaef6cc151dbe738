// Writes five mods that do what big real mods do into a game folder made by make_fixture, for the
// install and uninstall benchmarks. Each mod is a TP2 file with one component and a folder of its
// own files, named after the mod and the size tag:
//
//   perf_a_<tag>  COPY_EXISTING_REGEXP over the ITM of the first 100 archives (about 4,700),
//                 a READ_LONG and three WRITE_* each
//   perf_b_<tag>  300 D files, each COMPILEd by its own action, against one TRA of 20,000 entries
//   perf_c_<tag>  2,000 BAF scripts COMPILEd, then EXTEND_BOTTOM into 500 of them
//   perf_d_<tag>  a 5,000-row 2DA copied in, 250 APPEND to it, then one COPY_EXISTING with 250
//                 SET_2DA_ENTRY
//   perf_e_<tag>  STRING_SET of 10,000 strings spread over the talk table
//   perf_f_<tag>  COPY_EXISTING_REGEXP over the ITM of the first 95 archives (about 5,000),
//                 calling a patch function ten times on each: 50,000 calls
//   perf_g_<tag>  the same copy without the calls
//
// --scale multiplies the size of every mod (the ITM, the files, the patches, the strings) but not
// the 2DA's rows, so that the work of a mod is in proportion to it. The same seed gives the same
// bytes.
//
//   make_mods <game folder> <tag> [--scale S] [--seed N]

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "random.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "make_mods: %s\n", message.c_str());
    std::exit(1);
}


void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot create " + path.string() + ": " + std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        die("cannot write " + path.string());
}

std::string num(const char* format, unsigned n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

const char* kWords[] = {"the", "road", "north", "sword", "of", "an", "old", "king", "and",
                        "you", "will", "find", "gold", "under", "stone", "at", "dawn", "my",
                        "friend", "is", "lost", "in", "dark", "wood", "beyond", "river"};

std::string sentence(Random& r, unsigned words) {
    std::string out;
    for (unsigned i = 0; i < words; ++i) {
        if (i) out += ' ';
        out += kWords[r.range(0, sizeof kWords / sizeof *kWords - 1)];
    }
    out[0] = char(out[0] - 'a' + 'A');
    return out + ".";
}

// The backup folder ships with the mod, as in real ones: the installer makes only its last level.
std::string header(const fs::path& game, const std::string& mod) {
    fs::create_directories(game / mod / "backup");
    return "BACKUP ~" + mod + "/backup~\nAUTHOR ~bench~\n";
}

// (a) Every ITM of archives 0..archives-1 (names R<archive><member>).
void mod_a(const fs::path& game, const std::string& mod, unsigned archives) {
    std::string pattern = archives >= 100 ? "^R0[0-9]*\\.ITM$" : archives >= 50 ? "^R0[0-4][0-9]*\\.ITM$" : "^R00[0-9]*\\.ITM$";
    std::string tp2 = header(game, mod) + "BEGIN ~Items~\n";
    tp2 += "COPY_EXISTING_REGEXP ~" + pattern + "~ ~override~\n";
    tp2 += "  READ_LONG 0x08 name\n";
    tp2 += "  WRITE_LONG 0x0c ~%name%~\n";
    tp2 += "  WRITE_SHORT 0x1c 7\n";
    tp2 += "  WRITE_BYTE 0x20 1\n";
    write_file(game / (mod + ".tp2"), tp2);
}

// (b) Dialogues whose texts all come from one translation file.
void mod_b(const fs::path& game, const std::string& mod, Random& r, unsigned files,
           unsigned entries) {
    std::string tra;
    for (unsigned i = 0; i < entries; ++i)
        tra += "@" + std::to_string(i) + " = ~" + sentence(r, r.range(4, 16)) + "~\n";
    write_file(game / mod / "english" / "setup.tra", tra);
    std::string tp2 = header(game, mod) + "LANGUAGE ~English~ english ~" + mod + "/english/setup.tra~\n";
    tp2 += "BEGIN ~Dialogues~\n";
    unsigned per_file = entries / files;
    for (unsigned f = 0; f < files; ++f) {
        std::string name = num("PB%05u", f);
        std::string d = "BEGIN ~" + name + "~\n";
        unsigned first = f * per_file;
        unsigned states = per_file / 3;
        for (unsigned s = 0; s < states; ++s) {
            unsigned at = first + 3 * s;
            d += "IF ~" + std::string(s == 0 ? "True()" : "") + "~ THEN BEGIN s" +
                 std::to_string(s) + "\n  SAY @" + std::to_string(at) + "\n";
            d += "  IF ~~ THEN REPLY @" + std::to_string(at + 1) +
                 (s + 1 < states ? " GOTO s" + std::to_string(s + 1) : std::string(" EXIT")) +
                 "\n";
            d += "  IF ~~ THEN REPLY @" + std::to_string(at + 2) + " EXIT\nEND\n\n";
        }
        write_file(game / mod / "d" / (name + ".d"), d);
        tp2 += "COMPILE ~" + mod + "/d/" + name + ".d~\n";
    }
    write_file(game / (mod + ".tp2"), tp2);
}

// (c) Scripts of a few blocks each, and a block added to the end of a quarter of them.
void mod_c(const fs::path& game, const std::string& mod, Random& r, unsigned files) {
    std::string tp2 = header(game, mod) + "BEGIN ~Scripts~\n";
    for (unsigned f = 0; f < files; ++f) {
        std::string name = num("PC%05u", f);
        std::string baf;
        for (unsigned b = r.range(3, 8); b > 0; --b) {
            std::string global = "\"pc" + std::to_string(r.range(0, 999)) + "\",\"GLOBAL\"";
            baf += "IF\n  Global(" + global + "," + std::to_string(r.range(0, 3)) +
                   ")\n  See([ENEMY])\nTHEN\n  RESPONSE #100\n    SetGlobal(" + global + "," +
                   std::to_string(r.range(0, 3)) + ")\n    Attack(NearestEnemyOf(Myself))\nEND\n\n";
        }
        write_file(game / mod / "baf" / (name + ".baf"), baf);
        tp2 += "COMPILE ~" + mod + "/baf/" + name + ".baf~\n";
    }
    write_file(game / mod / "extend.baf",
               "IF\n  True()\nTHEN\n  RESPONSE #100\n    SetGlobal(\"pc_extended\",\"GLOBAL\",1)\n"
               "    Continue()\nEND\n");
    for (unsigned f = 0; f < files; f += 4)
        tp2 += "EXTEND_BOTTOM ~" + num("PC%05u", f) + ".BCS~ ~" + mod + "/extend.baf~\n";
    write_file(game / (mod + ".tp2"), tp2);
}

// (d) A table of 5,000 rows whatever the scale; rows appended, then entries set.
void mod_d(const fs::path& game, const std::string& mod, Random& r, unsigned patches) {
    const unsigned kRows = 5000, kColumns = 8;
    std::string table = "2DA V1.0\n****\n";
    for (unsigned c = 0; c < kColumns; ++c) table += num("          COL%u", c);
    table += "\n";
    for (unsigned row = 0; row < kRows; ++row) {
        table += num("ROW%05u", row);
        for (unsigned c = 0; c < kColumns; ++c) table += num("      %u", r.range(0, 9999));
        table += "\n";
    }
    std::string file = "PD_" + mod.substr(mod.size() - 4) + ".2DA";
    for (char& c : file) c = char(std::toupper(static_cast<unsigned char>(c)));
    write_file(game / mod / file, table);
    std::string tp2 = header(game, mod) + "BEGIN ~Table~\n";
    tp2 += "COPY ~" + mod + "/" + file + "~ ~override~\n";
    for (unsigned i = 0; i < patches; ++i) {
        std::string row = num("NEW%05u", i);
        for (unsigned c = 0; c < kColumns; ++c) row += num(" %u", r.range(0, 99));
        tp2 += "APPEND ~" + file + "~ ~" + row + "~\n";
    }
    tp2 += "COPY_EXISTING ~" + file + "~ ~override~\n";
    for (unsigned i = 0; i < patches; ++i)
        tp2 += "  SET_2DA_ENTRY " + std::to_string(r.range(0, kRows - 1)) + " " +
               std::to_string(r.range(1, kColumns)) + " " + std::to_string(kColumns + 1) + " ~" +
               std::to_string(r.range(10000, 99999)) + "~\n";
    write_file(game / (mod + ".tp2"), tp2);
}

// (e) Strings spread evenly over a talk table of `strings` entries.
void mod_e(const fs::path& game, const std::string& mod, Random& r, unsigned sets,
           unsigned strings) {
    std::string tp2 = header(game, mod) + "BEGIN ~Strings~\n";
    for (unsigned i = 0; i < sets; ++i) {
        unsigned n = 1 + unsigned(uint64_t(i) * (strings - 1) / sets);
        tp2 += "STRING_SET " + std::to_string(n) + " ~" + sentence(r, r.range(8, 20)) + "~\n";
    }
    write_file(game / (mod + ".tp2"), tp2);
}

// The names of every resource of archives 0..archives-1 with the extension: R, the archive's
// three digits, its member's four.
std::string archives_pattern(unsigned archives, const std::string& extension) {
    std::string alternatives;
    for (unsigned tens = 0; tens * 10 < archives; ++tens) {
        const unsigned last = std::min(9u, archives - 1 - tens * 10);
        if (!alternatives.empty()) alternatives += "\\|";
        alternatives += num("%02u", tens) + (last == 0 ? "0" : "[0-" + std::to_string(last) + "]");
    }
    return "^R\\(" + alternatives + "\\)[0-9]*\\." + extension + "$";
}

// (f) and (g): the same copy, with and without a patch function called ten times per file; the
// function takes and returns values as library functions do.
void mod_f_g(const fs::path& game, const std::string& mod, unsigned archives, bool calls) {
    std::string tp2 = header(game, mod) + "BEGIN ~Function calls~\n";
    if (calls)
        tp2 += "DEFINE_PATCH_FUNCTION pf_bump INT_VAR offset = 0 by = 1 STR_VAR tag = ~none~\n"
               "    RET total label BEGIN\n"
               "  READ_SHORT offset value\n"
               "  WRITE_SHORT offset value + by\n"
               "  SET total = value + by\n"
               "  SPRINT label ~%tag%_%offset%~\n"
               "END\n";
    tp2 += "COPY_EXISTING_REGEXP ~" + archives_pattern(archives, "ITM") + "~ ~override~\n";
    if (calls)
        for (unsigned k = 0; k < 10; ++k)
            tp2 += "  LPF pf_bump INT_VAR offset = " + num("0x%02x", 0x0c + 2 * k) +
                   " by = " + std::to_string(k + 1) + " STR_VAR tag = ~t" + std::to_string(k) +
                   "~ RET sum" + std::to_string(k) + " = total last = label END\n";
    write_file(game / (mod + ".tp2"), tp2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) die("usage: make_mods <game folder> <tag> [--scale S] [--seed N]");
    fs::path game = argv[1];
    std::string tag = argv[2];
    double scale = 1.0;
    uint64_t seed = 1;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--scale")
            scale = std::atof(argv[i + 1]);
        else if (option == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else
            die("unknown option " + option);
    }
    if (!(scale > 0 && scale <= 1)) die("--scale must lie in (0, 1]");
    if (!fs::exists(game / "chitin.key")) die(game.string() + " holds no chitin.key");
    auto scaled = [scale](unsigned n) { return unsigned(std::lround(n * scale)); };
    Random r(seed);
    for (const char* m : {"a", "b", "c", "d", "e", "f", "g"}) {
        std::string mod = std::string("perf_") + m + "_" + tag;
        fs::remove_all(game / mod);
        fs::remove(game / (mod + ".tp2"));
    }
    mod_a(game, "perf_a_" + tag, scaled(100));
    mod_b(game, "perf_b_" + tag, r, scaled(300), scaled(20000));
    mod_c(game, "perf_c_" + tag, r, scaled(2000));
    mod_d(game, "perf_d_" + tag, r, scaled(250));
    mod_e(game, "perf_e_" + tag, r, scaled(10000), 150000);
    mod_f_g(game, "perf_f_" + tag, scaled(95), true);
    mod_f_g(game, "perf_g_" + tag, scaled(95), false);
    return 0;
}
