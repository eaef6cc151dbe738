// Writes a synthetic game folder the size of a large modded installation, for the benchmarks:
//
//   chitin.key            60,000 resources in 200 archives
//   data/ARC000.bif ...   the archives; the even-numbered ones block-compressed (BIFC)
//   dialog.tlk            150,000 entries, texts of 20 to 400 bytes, some with sounds,
//   dialogf.tlk           many texts repeated; the female table differs in a few entries
//   override/             10,000 loose files, a tenth of them hiding archived resources,
//                         and the IDS tables the script compiler needs
//   big.baf               a script of 5,000 blocks written against those IDS tables
//
// Every figure is multiplied by --scale (the archives keep 300 resources each). The same seed
// gives the same bytes. The bytes are written straight from the file layouts, independently of
// the program's own writers.
//
//   make_fixture <folder> [--scale S] [--seed N]

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "random.h"

namespace {

namespace fs = std::filesystem;

// The limit that matters is the locator: a plain file has 14 bits for its index and a tileset 6
// bits for its number, so 300 members fit easily. Names give the member four digits, and
// write_override multiplies by this figure to find where an archive starts in the resource list.
constexpr int kResourcesPerArchive = 300;
constexpr uint32_t kBlockSize = 8192;  // decompressed bytes of each BIFC block
constexpr uint32_t kTileSize = 5120;   // a 64x64 tile with its palette

// Ends the process with status 1. Being noreturn, it can stand in a branch of a function that must
// yield a value without a return after it.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "make_fixture: %s\n", message.c_str());
    std::exit(1);
}


// Least significant byte first, by shifts, so the result does not depend on the byte order of the
// host: 0x12345678 becomes 78 56 34 12.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
// Overwrites four bytes that must exist already; it does not grow the string. plain_archive uses
// it to fill table slots it has set aside, once the offset of a member is known.
void put_at32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// A zero-padded field of n bytes.
void put_padded(std::string& out, std::string_view text, size_t n) {
    // Longer text is cut to n bytes. Text of exactly n bytes fills the field and leaves no
    // terminator, which is the case for the 8-character resource names.
    std::string field(text.substr(0, n));
    field.resize(n, '\0');
    out += field;
}

void write_file(const fs::path& path, std::string_view bytes) {
    // The parent folder must exist, since fopen creates none: write_archives and write_override
    // make theirs before the first call. Binary mode keeps the \r\n endings of the IDS tables and
    // the script as they were built.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot create " + path.string() + ": " + std::strerror(errno));
    // fclose belongs to the check because buffered bytes may reach the disk only then, and a full
    // disk can show up there first. After a short write it is skipped, but die() ends the process
    // anyway.
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        die("cannot write " + path.string());
}

// The format must hold exactly one conversion for an unsigned. Results are cut at 31 characters,
// so longer texts have to be joined from several calls.
std::string number_text(const char* format, unsigned n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

// Words made of syllables, so that texts look and compress like prose.
class Vocabulary {
  public:
    // A word's position sets its frequency, because word() draws its index through skewed(). The
    // 16 common words therefore have to go in first, followed by made-up ones until there are
    // 3,000. Duplicates among the made-up words are kept.
    explicit Vocabulary(Random& r) {
        static const char* syllables[] = {"ka", "ren", "dor", "il", "mar", "th", "an", "es",
                                          "vo", "lu", "gar", "en", "si", "bel", "tor", "a",
                                          "ul", "wyn", "ash", "or", "de", "mi", "sha", "ro"};
        static const char* common[] = {"the", "of", "and", "to", "a", "in", "you", "is",
                                       "that", "it", "for", "not", "with", "be", "we", "my"};
        for (const char* c : common) words_.push_back(c);
        while (words_.size() < 3000) {
            std::string w;
            // The draw happens once, in the loop's initializer, so the word gets one to four
            // syllables; 23 is the index of the last syllable and must follow the table if that
            // changes.
            for (uint32_t k = r.range(1, 4); k > 0; --k) w += syllables[r.range(0, 23)];
            words_.push_back(w);
        }
    }
    // Common words come up far more often than rare ones.
    const std::string& word(Random& r) const { return words_[r.skewed(0, uint32_t(words_.size()) - 1)]; }

    // Sentences of about `length` bytes (at least min_length, at most max_length).
    std::string prose(Random& r, size_t length, size_t max_length) const {
        // Whole words are added until the length is reached, so the text usually overshoots it and
        // only max_length cuts it. The start flag carries over from one word to the next and
        // capitalizes the word after a closing mark.
        std::string out;
        bool start = true;
        while (out.size() < length) {
            std::string w = word(r);
            // Each word holds at least one character, so w[0] exists. The copy in w is what gets
            // capitalized; the vocabulary stays as it is.
            if (start) w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
            if (!out.empty()) out += ' ';
            out += w;
            start = false;
            // About one word in eight ends a sentence. Of those, 80% get a full stop, and the
            // remaining 20% are split evenly between question and exclamation marks. A comma is
            // drawn for only when the sentence goes on.
            if (r.chance(0.12)) {
                out += r.chance(0.8) ? "." : (r.chance(0.5) ? "?" : "!");
                start = true;
            } else if (r.chance(0.05)) {
                out += ',';
            }
            if (r.chance(0.01)) out += " <CHARNAME>";
        }
        if (out.size() > max_length) out.resize(max_length);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        // A text cut in the middle of a word still gets a closing mark. One that ends in a comma,
        // or in the > of the token, counts as closed already. The test for empty comes first
        // because back() needs a character.
        if (out.empty() || !std::ispunct(static_cast<unsigned char>(out.back()))) out += '.';
        return out;
    }

  private:
    std::vector<std::string> words_;
};

// ---- resources -------------------------------------------------------------------------------

struct ResourceType {
    const char* extension;
    uint16_t code;
    // The weights in kTypes add up to 100, so each reads as a percentage. pick_type sums them
    // itself, so they may be changed freely.
    uint32_t weight;  // relative share of the resources
    // Bytes, used as the bounds of a skewed draw. Equal bounds give a fixed size, as for EFF and
    // VVC.
    uint32_t min_size, max_size;
};

// Tilesets are made separately; IDS tables are loose files in override.
const ResourceType kTypes[] = {
    {"ITM", 1005, 18, 114, 1200},  {"SPL", 1006, 12, 114, 2400}, {"CRE", 1009, 14, 724, 4000},
    {"DLG", 1011, 8, 200, 20000},  {"BCS", 1007, 10, 40, 8000},  {"ARE", 1010, 3, 2000, 16000},
    {"WAV", 4, 15, 2000, 40000},   {"BAM", 1000, 10, 300, 24000}, {"2DA", 1012, 3, 60, 4000},
    {"STO", 1014, 2, 156, 2000},   {"EFF", 1016, 2, 272, 272},   {"VVC", 1019, 1, 492, 492},
    {"PRO", 1021, 1, 256, 768},    {"BMP", 1, 1, 1000, 12000},
};

// Walks the table, taking off weights until the draw falls inside one. A draw of 35 loses 18 for
// ITM, leaving 17, then 12 for SPL, leaving 5, which is below the 14 of CRE, so CRE is chosen.
const ResourceType& pick_type(Random& r) {
    uint32_t total = 0;
    for (const ResourceType& t : kTypes) total += t.weight;
    uint32_t pick = r.range(0, total - 1);
    for (const ResourceType& t : kTypes) {
        if (pick < t.weight) return t;
        pick -= t.weight;
    }
    // Not reached, since the draw is below the total; it gives the function a value on every path.
    return kTypes[0];
}

// Contents that compress about as well as the real thing: text for text resources, noisy
// samples for sounds, structured records for the rest.
std::string resource_bytes(Random& r, const Vocabulary& v, const ResourceType& t, uint32_t size) {
    std::string out;
    out.reserve(size);
    std::string_view ext = t.extension;
    if (ext == "2DA" || ext == "BCS") {
        while (out.size() < size) out += v.prose(r, 40, 80) + "\n";
    } else if (ext == "WAV") {
        // The samples are a random walk: each byte of the 64-bit draw moves the level by -16 to
        // 15, so neighbours stay close but noisy. The clamp to 120 either way keeps the level
        // within a signed byte.
        out = "RIFF";
        int level = 0;
        while (out.size() < size) {
            uint64_t x = r.next();
            for (int i = 0; i < 8; ++i, x >>= 8) {
                level = std::clamp(level + int(x & 0x1F) - 16, -120, 120);
                out.push_back(char(level));
            }
        }
    } else {
        // Extension and suffix make an 8-byte signature, such as "CRE V1  ". Tilesets come this
        // way too, because write_archives passes the ITM entry for them.
        out = std::string(ext) + " V1  ";
        while (out.size() < size) {
            // Each round adds a record of eight bytes: three values from 0 to 31, then five
            // zeroes. The occasional word breaks the even spacing of the records.
            uint64_t x = r.next();
            // Mostly small numbers and zeroes, as in game records.
            for (int i = 0; i < 8; ++i) out.push_back(char(i < 3 ? (x >> (8 * i)) & 0x1F : 0));
            if (r.chance(0.1)) out += v.word(r);
        }
    }
    // The loops above stop at or past the size, and this trims the excess. The exact length
    // matters: a tileset must come to its tile count times kTileSize, as the archive's table
    // states.
    out.resize(size, '\0');
    return out;
}

// A member waiting to be placed in an archive. For a tileset, bytes holds tiles * kTileSize bytes;
// for other resources tiles is 0 and goes unread.
struct Archived {
    std::string name;
    uint16_t type;
    std::string bytes;
    bool tileset;
    uint32_t tiles;
};

// The uncompressed archive: header, file table, tileset table, then the data.
std::string plain_archive(const std::vector<Archived>& members, uint32_t biff_index) {
    // The counts are needed before anything else is laid out, because they fix the size of both
    // tables and with it the offset of the first data byte.
    uint32_t files = 0, tilesets = 0;
    for (const Archived& m : members) (m.tileset ? tilesets : files)++;
    std::string out = "BIFFV1  ";
    put32(out, files);
    put32(out, tilesets);
    // The file table starts right after the header: 8 bytes of signature and three 32-bit numbers
    // make 20.
    put32(out, 20);
    size_t file_table = out.size();
    size_t tileset_table = file_table + 16 * size_t(files);
    // Sets aside both tables as zeroes, to be filled while the data is appended. With 297 files
    // and 3 tilesets they take 4,752 + 60 bytes, so the data begins at 4,832. Bytes of an entry
    // that are not set below stay zero.
    out.resize(tileset_table + 20 * size_t(tilesets), '\0');
    // Both counters must advance just as in write_archives, which works out the same locators for
    // the key file. They agree because both go through the members in the same order.
    uint32_t file_index = 0, tileset_index = 0;
    for (const Archived& m : members) {
        uint32_t offset = uint32_t(out.size());
        out += m.bytes;
        if (m.tileset) {
            // The slot is taken before the increment and the number after it: the first tileset
            // sits in slot 0 but is number 1. In archive 2 its locator is 2 << 20 | 1 << 14, or
            // 0x204000.
            size_t at = tileset_table + 20 * size_t(tileset_index);
            ++tileset_index;
            put_at32(out, at, (biff_index << 20) | (tileset_index << 14));
            put_at32(out, at + 4, offset);
            // Tilesets are measured in tiles: a count and the size of one tile, where a file entry
            // has a single byte length.
            put_at32(out, at + 8, m.tiles);
            put_at32(out, at + 12, kTileSize);
            out[at + 16] = char(m.type & 0xFF);
            out[at + 17] = char(m.type >> 8);
        } else {
            size_t at = file_table + 16 * size_t(file_index);
            // Files count from 0 in the low 14 bits, leaving the tileset bits zero: file 5 of
            // archive 2 is 0x200005.
            put_at32(out, at, (biff_index << 20) | file_index);
            put_at32(out, at + 4, offset);
            put_at32(out, at + 8, uint32_t(m.bytes.size()));
            out[at + 12] = char(m.type & 0xFF);
            out[at + 13] = char(m.type >> 8);
            ++file_index;
        }
    }
    return out;
}

// The compressed form: signature, length, then blocks of kBlockSize decompressed bytes. The
// fastest zlib level keeps generation quick; reading costs about the same at any level.
std::string compressed_archive(const std::string& plain) {
    std::string out = "BIFCV1.0";
    put32(out, uint32_t(plain.size()));
    // compressBound gives the worst case for a full block, so one buffer serves every block, even
    // data that grows when compressed.
    std::vector<Bytef> buffer(compressBound(kBlockSize));
    // Each block is compressed on its own and the last may be short: 20,000 bytes become blocks of
    // 8,192, 8,192 and 3,616.
    for (size_t at = 0; at < plain.size(); at += kBlockSize) {
        size_t n = std::min<size_t>(kBlockSize, plain.size() - at);
        // compress2 reads the buffer's capacity from this variable and writes the compressed size
        // back to it, so it has to be set anew for each block.
        uLongf length = uLongf(buffer.size());
        if (compress2(buffer.data(), &length, reinterpret_cast<const Bytef*>(plain.data() + at),
                      uLong(n), Z_BEST_SPEED) != Z_OK)
            die("zlib compression failed");
        // Each block is preceded by its decompressed size and then its compressed size, which lets
        // a reader step over blocks without unpacking them.
        put32(out, uint32_t(n));
        put32(out, uint32_t(length));
        out.append(reinterpret_cast<const char*>(buffer.data()), length);
    }
    return out;
}

// One entry of the key file. The locator holds the archive's position in the list from bit 20 up,
// the tileset number in bits 14 to 19, and the file index in the low 14 bits.
struct KeyResource {
    std::string name;
    uint16_t type;
    uint32_t locator;
};

// The name is the path as the key file spells it, with a backslash. The length is that of the file
// on disk, so for a block-compressed archive it is the compressed size.
struct KeyBiff {
    std::string name;
    uint32_t length;
};

// Lays out a 24-byte header, 12 bytes per archive, the archive names, then 14 bytes per resource.
// The offsets are worked out before the parts are written: two archives with 15-character names
// put the names at 24 + 24 = 48 and the resources at 48 + 32 = 80.
std::string key_bytes(const std::vector<KeyBiff>& biffs, const std::vector<KeyResource>& resources) {
    std::string out = "KEY V1  ";
    put32(out, uint32_t(biffs.size()));
    put32(out, uint32_t(resources.size()));
    put32(out, 24);
    size_t names_at = 24 + 12 * biffs.size();
    size_t names_size = 0;
    for (const KeyBiff& b : biffs) names_size += b.name.size() + 1;
    put32(out, uint32_t(names_at + names_size));
    size_t name_offset = names_at;
    for (const KeyBiff& b : biffs) {
        put32(out, b.length);
        put32(out, uint32_t(name_offset));
        // The stored length counts the terminating zero, as do names_size above and the step of
        // name_offset. The three have to agree or later names would be found at the wrong place.
        put16(out, uint16_t(b.name.size() + 1));
        put16(out, 1);  // in the game folder
        name_offset += b.name.size() + 1;
    }
    // Same order as the loop before, since the offsets written there assume it.
    for (const KeyBiff& b : biffs) {
        out += b.name;
        out.push_back('\0');
    }
    for (const KeyResource& r : resources) {
        put_padded(out, r.name, 8);
        put16(out, r.type);
        put32(out, r.locator);
    }
    return out;
}

// The archived name of resource i of archive a: R, the archive, the member. --biff-get of every
// resource of the first n archives is then the pattern R0[0-1][0-9] and the like.
std::string archived_name(unsigned a, unsigned i) {
    // Always 8 characters for up to 1,000 archives, filling the key file's name field exactly:
    // archive 12, member 7 is R0120007.
    return number_text("R%03u", a) + number_text("%04u", i);
}

// What later steps need to know of the archives. As each archive adds kResourcesPerArchive entries
// in turn, member i of archive a is at index a * kResourcesPerArchive + i, which write_override
// relies on.
struct Game {
    std::vector<KeyResource> resources;  // in KEY order
};

Game write_archives(const fs::path& root, Random& r, const Vocabulary& v, unsigned archives) {
    fs::create_directories(root / "data");
    Game game;
    std::vector<KeyBiff> biffs;
    // The index a becomes the upper bits of each locator, and it must equal the archive's position
    // in biffs, so one entry is added to biffs per round, in order.
    for (unsigned a = 0; a < archives; ++a) {
        std::vector<Archived> members;
        uint32_t file_index = 0, tileset_index = 0;
        for (unsigned i = 0; i < kResourcesPerArchive; ++i) {
            Archived m;
            m.name = archived_name(a, i);
            m.tileset = r.chance(0.01);
            uint32_t locator = a << 20;
            if (m.tileset) {
                // This code is not in kTypes, so pick_type cannot return it; write_override
                // recognizes tilesets by that absence.
                m.type = 1003;
                m.tiles = r.range(4, 16);
                m.bytes = resource_bytes(r, v, kTypes[0], m.tiles * kTileSize);
                locator |= ++tileset_index << 14;
            } else {
                const ResourceType& t = pick_type(r);
                m.type = t.code;
                m.tiles = 0;
                m.bytes = resource_bytes(r, v, t, r.skewed(t.min_size, t.max_size));
                locator |= file_index++;
            }
            // The name is copied here before the next line moves the member away.
            game.resources.push_back({m.name, m.type, locator});
            members.push_back(std::move(m));
        }
        // Compression wraps the finished archive, so the offsets inside the tables refer to the
        // decompressed bytes and are the same in both forms.
        std::string bytes = plain_archive(members, a);
        if (a % 2 == 0) bytes = compressed_archive(bytes);
        std::string file = number_text("ARC%03u.bif", a);
        write_file(root / "data" / file, bytes);
        biffs.push_back({"data\\" + file, uint32_t(bytes.size())});
    }
    write_file(root / "chitin.key", key_bytes(biffs, game.resources));
    return game;
}

// ---- override --------------------------------------------------------------------------------

void write_override(const fs::path& root, Random& r, const Vocabulary& v, const Game& game,
                    unsigned count, unsigned archives) {
    fs::path dir = root / "override";
    fs::create_directories(dir);
    for (unsigned i = 0; i < count; ++i) {
        const ResourceType& t = pick_type(r);
        std::string name;
        std::string ext = t.extension;
        // A tenth replaces an archived resource, though none of the archives --biff-get reads.
        if (i % 10 == 0 && archives > 20) {
            // Skips the first 20 archives, then spreads the replacements evenly over the rest. At
            // full scale the stride is (60,000 - 6,000) / 1,000 = 54, so loose file 30 hides
            // resource 6,000 + 3 * 54 = 6,162. More than 20 archives implies over 1,000 loose
            // files, so the divisor is not zero.
            size_t first = 20 * size_t(kResourcesPerArchive);
            size_t stride = (game.resources.size() - first) / (count / 10);
            const KeyResource& k = game.resources[first + (i / 10) * stride];
            name = k.name;
            // The extension must be that of the hidden resource, not of the type just drawn, or
            // the loose file would not share its full name. The drawn type still decides size and
            // contents.
            ext.clear();
            for (const ResourceType& kt : kTypes)
                if (kt.code == k.type) ext = kt.extension;
            if (ext.empty()) ext = "TIS";
        } else {
            name = number_text("MOD%05u", i);
        }
        // The cap holds back the types whose upper bound is higher: DLG, WAV and BAM.
        uint32_t size = std::min<uint32_t>(r.skewed(t.min_size, t.max_size), 16000);
        write_file(dir / (name + "." + ext), resource_bytes(r, v, t, size));
    }
}

// ---- talk tables -----------------------------------------------------------------------------

struct TlkEntry {
    // 1 for an entry with text only, 3 for one that also names a sound.
    uint16_t flags;
    std::string sound;
    std::string text;
};

// An 18-byte header and 26 bytes per entry come before the texts. Repeated texts are written out
// each time, not shared.
std::string tlk_bytes(const std::vector<TlkEntry>& entries) {
    std::string out = "TLK V1  ";
    put16(out, 0);
    put32(out, uint32_t(entries.size()));
    put32(out, uint32_t(18 + 26 * entries.size()));
    // Offsets count from the start of the text area, not of the file. Entry 0 holds the 9 bytes of
    // <NO TEXT>, so entry 1 starts at 9.
    uint32_t offset = 0;
    for (const TlkEntry& e : entries) {
        put16(out, e.flags);
        put_padded(out, e.sound, 8);
        put32(out, 0);
        put32(out, 0);
        put32(out, offset);
        put32(out, uint32_t(e.text.size()));
        offset += uint32_t(e.text.size());
    }
    for (const TlkEntry& e : entries) out += e.text;
    return out;
}

// Returns the pool of repeated texts, which the script uses too.
std::vector<std::string> write_talk_tables(const fs::path& root, Random& r, const Vocabulary& v,
                                           unsigned count) {
    std::vector<std::string> pool;
    for (int i = 0; i < 3000; ++i) pool.push_back(v.prose(r, r.skewed(20, 120), 400));
    std::vector<TlkEntry> main, female;
    main.reserve(count);
    female.reserve(count);
    // Entry 0 is the same in every run, and the loop below starts at 1, so a string's number is
    // its index in the vector. Both tables get one entry per round and stay equally long.
    main.push_back({1, "", "<NO TEXT>"});
    female.push_back(main.back());
    for (unsigned i = 1; i < count; ++i) {
        TlkEntry e;
        // Short texts are the rule, long ones rare: the whole table must stay below the 16 MB
        // that the program reads of a file.
        e.text = r.chance(0.4) ? pool[r.skewed(0, uint32_t(pool.size()) - 1)]
                               : v.prose(r, r.skewed(20, 400, 5), 400);
        e.flags = 1;
        if (r.chance(0.15)) {
            e.flags = 3;
            // Two letters and six digits fill the 8-byte sound field exactly.
            e.sound = number_text("VO%06u", i);
        }
        // Copied once flags and sound are settled, so the two tables can differ in the text alone.
        // It must also come before e is moved into the main table.
        TlkEntry f = e;
        if (r.chance(0.05)) f.text = "My lady, " + e.text;
        main.push_back(std::move(e));
        female.push_back(std::move(f));
    }
    for (const auto* table : {&main, &female}) {
        std::string bytes = tlk_bytes(*table);
        if (bytes.size() > 16000000) die("the talk table came out too large to be read");
        write_file(root / (table == &main ? "dialog.tlk" : "dialogf.tlk"), bytes);
    }
    return pool;
}

// ---- IDS tables and the script ---------------------------------------------------------------

struct Symbols {
    // The names that write_ids puts into the tables. The script generator draws its symbols from
    // here, so that each one it writes can be found in an IDS file.
    std::vector<std::string> ea, general, race, class_, specific, gender, align, objects, spells;
};

// Numbers come out in decimal even where the source has hexadecimal: 0x400F is written as 16399.
std::string ids_text(const std::vector<std::pair<long, std::string>>& lines) {
    std::string out = "IDS V1.0\r\n";
    for (const auto& [n, name] : lines) out += std::to_string(n) + " " + name + "\r\n";
    return out;
}

// Writes a table of names numbered from `first`, and returns the names.
std::vector<std::string> write_named_ids(const fs::path& dir, const char* file,
                                         std::vector<std::string> names, long first = 0) {
    // The position in the list decides the number, so inserting a name in the middle renumbers
    // those after it.
    std::vector<std::pair<long, std::string>> lines;
    for (size_t i = 0; i < names.size(); ++i) lines.emplace_back(first + long(i), names[i]);
    write_file(dir / file, ids_text(lines));
    return names;
}

// Action and trigger prototypes the script uses, by name.
struct Prototype {
    long number;
    // The name and typed parameters, as in the IDS file. Where text follows the star, it names the
    // table that the symbol is taken from, as EA does in I:Allegiance*EA.
    const char* text;
};

// A trigger that trigger() writes by name needs its prototype here, with the same number and kind
// of arguments. The numbers stay below 0x4100, where the generated ones begin.
const Prototype kTriggers[] = {
    {0x400F, "Global(S:Name*,S:Area*,I:Value*)"},
    {0x4002, "See(O:Object*)"},
    {0x4017, "HPPercentLT(O:Object*,I:Hit Points*)"},
    {0x4034, "Range(O:Object*,I:Range*)"},
    {0x4049, "Class(O:Object*,I:Class*Class)"},
    {0x4060, "Delay(I:Delay*)"},
    {0x4073, "HaveSpell(I:Spell*Spell)"},
    {0x4086, "Allegiance(O:Object*,I:Allegiance*EA)"},
    {0x4090, "True()"},
    {0x4066, "NumTimesTalkedTo(I:Num*)"},
    {0x4043, "ActionListEmpty()"},
    {0x40A0, "InParty(O:Object*)"},
    {0x4038, "Race(O:Object*,I:Race*Race)"},
};

// The numbers stay below 400, where write_ids starts numbering the generated actions.
const Prototype kActions[] = {
    {30, "SetGlobal(S:Name*,S:Area*,I:Value*)"},
    {3, "Attack(O:Target*)"},
    {31, "Spell(O:Target*,I:Spell*Spell)"},
    {23, "MoveToPoint(P:Point*)"},
    {24, "MoveToObject(O:Target*)"},
    {61, "Wait(I:Time*)"},
    {36, "Continue()"},
    {7, "CreateCreature(S:NewObject*,P:Location*,I:Face*)"},
    {342, "DisplayStringHead(O:Object*,I:StrRef*)"},
    {8, "Dialogue(O:Object*)"},
    {20, "NoAction()"},
    {95, "RunAwayFrom(O:Creature*,I:Time*)"},
};

// Needs the override folder, which write_override has made. It draws no random numbers, so the
// tables are the same for every seed and scale.
Symbols write_ids(const fs::path& root) {
    fs::path dir = root / "override";
    Symbols s;
    // ANYONE is a keyword of the script language, so it is not among the symbols written bare.
    s.ea = {"PC", "FAMILIAR", "ALLY", "CONTROLLED", "CHARMED", "GOODCUTOFF",
            "NOTGOOD", "NEUTRAL", "NOTEVIL", "EVILCUTOFF", "ENEMY"};
    // The numbers have gaps, so the list is written out in pairs here instead of going through
    // write_named_ids.
    write_file(dir / "EA.IDS", ids_text({{0, "ANYONE"}, {2, "PC"}, {3, "FAMILIAR"}, {4, "ALLY"},
                                         {5, "CONTROLLED"}, {6, "CHARMED"}, {30, "GOODCUTOFF"},
                                         {31, "NOTGOOD"}, {128, "NEUTRAL"}, {199, "NOTEVIL"},
                                         {200, "EVILCUTOFF"}, {255, "ENEMY"}}));
    s.general = write_named_ids(dir, "GENERAL.IDS",
                                {"ANYONE", "HUMANOID", "ANIMAL", "DEAD", "UNDEAD", "GIANTHUMANOID",
                                 "FROZEN", "MONSTER"});
    s.race = write_named_ids(dir, "RACE.IDS",
                             {"NO_RACE", "HUMAN", "ELF", "HALF_ELF", "DWARF", "HALFLING", "GNOME",
                              "HALFORC", "GOBLIN", "OGRE", "TROLL", "SPIDER", "WOLF", "GHOUL"});
    s.class_ = write_named_ids(dir, "CLASS.IDS",
                               {"NO_CLASS", "MAGE", "FIGHTER", "CLERIC", "THIEF", "BARD",
                                "PALADIN", "FIGHTER_MAGE", "FIGHTER_CLERIC", "FIGHTER_THIEF",
                                "DRUID", "RANGER", "MAGE_THIEF", "CLERIC_MAGE", "SORCERER"});
    s.specific = write_named_ids(dir, "SPECIFIC.IDS",
                                 {"NORMAL", "GUARD", "MERCHANT", "PRIEST", "MAGIC", "CAPTAIN"});
    s.gender = write_named_ids(dir, "GENDER.IDS",
                               {"NO_GENDER", "MALE", "FEMALE", "OTHER", "NIETHER", "BOTH"});
    write_file(dir / "ALIGN.IDS",
               ids_text({{0, "NONE"}, {0x11, "LAWFUL_GOOD"}, {0x12, "LAWFUL_NEUTRAL"},
                         {0x13, "LAWFUL_EVIL"}, {0x21, "NEUTRAL_GOOD"}, {0x22, "NEUTRAL"},
                         {0x23, "NEUTRAL_EVIL"}, {0x31, "CHAOTIC_GOOD"}, {0x32, "CHAOTIC_NEUTRAL"},
                         {0x33, "CHAOTIC_EVIL"}}));
    s.align = {"LAWFUL_GOOD", "NEUTRAL", "CHAOTIC_EVIL", "NEUTRAL_GOOD"};
    std::vector<std::string> objects = {"Nothing", "Myself", "LeaderOf", "GroupOf", "LastAttackerOf",
                                        "LastHeardBy", "LastHelp", "LastHitter", "LastSeenBy",
                                        "LastTalkedToBy", "LastTargetedBy", "LastTrigger",
                                        "NearestEnemyOf", "NearestPC", "MostDamagedOf",
                                        "LeastDamagedOf", "StrongestOf", "WeakestOf", "Protector",
                                        "Player1", "Player2", "Player3", "Player4", "Player5",
                                        "Player6", "SecondNearestEnemyOf", "ThirdNearestEnemyOf"};
    write_named_ids(dir, "OBJECT.IDS", objects);
    s.objects = objects;
    // A spell table of a real game's size.
    std::vector<std::pair<long, std::string>> spells;
    const char* schools[] = {"CLERIC", "WIZARD", "INNATE", "SPECIAL"};
    for (int school = 0; school < 4; ++school)
        for (int level = 1; level <= 9; ++level)
            for (int n = 1; n <= 40; ++n) {
                // Thousands give the school, hundreds the level: CLERIC_SPELL_3_07 is 1307. With
                // at most 40 spells a level, no two numbers meet, and the table has 4 * 9 * 40 =
                // 1,440 entries.
                long number = (school + 1) * 1000 + level * 100 + n;
                std::string name = std::string(schools[school]) + "_SPELL_" +
                                   number_text("%u", unsigned(level)) + "_" +
                                   number_text("%02u", unsigned(n));
                spells.emplace_back(number, name);
                s.spells.push_back(name);
            }
    write_file(dir / "SPELL.IDS", ids_text(spells));

    // The prototypes the script uses, among generated ones, as many as in a real table.
    std::vector<std::pair<long, std::string>> triggers, actions;
    for (const Prototype& p : kTriggers) triggers.emplace_back(p.number, p.text);
    // The count is tied to trigger(), which picks a generated name from 0 to 249; the 300 actions
    // below are tied to action() in the same way.
    for (unsigned i = 0; i < 250; ++i)
        triggers.emplace_back(0x4100 + long(i), number_text("Trigger%03u", i) + "(O:Object*,I:Value*)");
    for (const Prototype& p : kActions) actions.emplace_back(p.number, p.text);
    for (unsigned i = 0; i < 300; ++i)
        actions.emplace_back(400 + long(i), number_text("Action%03u", i) + "(O:Target*,I:Value*)");
    write_file(dir / "TRIGGER.IDS", ids_text(triggers));
    write_file(dir / "ACTION.IDS", ids_text(actions));
    return s;
}

// The list must not be empty: the size less one would wrap round to the largest 32-bit number.
template <typename T>
const T& any_of(Random& r, const std::vector<T>& v) {
    return v[r.range(0, uint32_t(v.size()) - 1)];
}

// Returns one of the ways to write an object: a plain name, a bracketed filter of one or four
// symbols, a nested call or a quoted name. The filter's order is allegiance, general, race, class,
// as in [ENEMY.UNDEAD.ELF.MAGE].
std::string object(Random& r, const Symbols& s) {
    switch (r.range(0, 6)) {
        case 0:
            return "Myself";
        case 1:
            return "[" + any_of(r, s.ea) + "]";
        case 2:
            return "[" + any_of(r, s.ea) + "." + any_of(r, s.general) + "." + any_of(r, s.race) +
                   "." + any_of(r, s.class_) + "]";
        case 3:
            return "NearestEnemyOf(Myself)";
        case 4:
            return "LastSeenBy(" + std::string(r.chance(0.5) ? "Myself" : "Player1") + ")";
        case 5:
            return "\"" + number_text("Guard%03u", r.range(0, 200)) + "\"";
        default:
            return any_of(r, s.objects);
    }
}

std::string trigger(Random& r, const Symbols& s) {
    // Drawn before the kind of trigger is known, so it uses up a random number even in the cases
    // that ignore it.
    std::string neg = r.chance(0.2) ? "!" : "";
    switch (r.range(0, 12)) {
        case 0:
        case 1:
            // Two of the 13 cases lead here, which makes variable checks the most frequent
            // trigger. action() sets variables from the same range of names, so the script tests
            // what it also sets.
            return neg + "Global(\"" + number_text("Var%04u", r.range(0, 2000)) + "\",\"GLOBAL\"," +
                   number_text("%u", r.range(0, 5)) + ")";
        case 2:
            return neg + "See(" + object(r, s) + ")";
        case 3:
            return "HPPercentLT(Myself," + number_text("%u", r.range(10, 90)) + ")";
        case 4:
            return neg + "Range(" + object(r, s) + "," + number_text("%u", r.range(1, 30)) + ")";
        case 5:
            return neg + "Class(" + object(r, s) + "," + any_of(r, s.class_) + ")";
        case 6:
            return "Delay(" + number_text("%u", r.range(1, 10)) + ")";
        case 7:
            return neg + "HaveSpell(" + any_of(r, s.spells) + ")";
        case 8:
            return "Allegiance(Myself," + any_of(r, s.ea) + ")";
        case 9:
            return neg + "InParty(" + object(r, s) + ")";
        case 10:
            return neg + "Race(" + object(r, s) + "," + any_of(r, s.race) + ")";
        case 11:
            return "ActionListEmpty()";
        default:
            return neg + number_text("Trigger%03u", r.range(0, 249)) + "(" + object(r, s) + "," +
                   number_text("%u", r.range(0, 100)) + ")";
    }
}

std::string action(Random& r, const Symbols& s, const std::vector<std::string>& pool,
                   const Vocabulary& v) {
    switch (r.range(0, 11)) {
        case 0:
        case 1:
            return "SetGlobal(\"" + number_text("Var%04u", r.range(0, 2000)) + "\",\"GLOBAL\"," +
                   number_text("%u", r.range(0, 5)) + ")";
        case 2:
            return "Attack(" + object(r, s) + ")";
        case 3:
            return "Spell(" + object(r, s) + "," + any_of(r, s.spells) + ")";
        case 4:
            return "MoveToPoint([" + number_text("%u", r.range(0, 4000)) + "." +
                   number_text("%u", r.range(0, 3000)) + "])";
        case 5:
            return "Wait(" + number_text("%u", r.range(1, 6)) + ")";
        case 6:
            return "CreateCreature(\"" + number_text("MON%05u", r.range(0, 500)) + "\",[" +
                   number_text("%u", r.range(0, 4000)) + "." + number_text("%u", r.range(0, 3000)) +
                   "]," + number_text("%u", r.range(0, 15)) + ")";
        // The text goes between tildes without escaping. That works because prose() puts out only
        // letters, spaces, a few punctuation marks and the <CHARNAME> token, and no tilde.
        case 7: {
            // Mostly texts the talk table holds already, a few new ones.
            std::string text = r.chance(0.9) ? pool[r.skewed(0, uint32_t(pool.size()) - 1)]
                                             : v.prose(r, r.range(20, 120), 200);
            return "DisplayStringHead(Myself,~" + text + "~)";
        }
        case 8:
            // The one action that wraps another; its quoted name comes from the same Guard names
            // as those of object().
            return "ActionOverride(\"" + number_text("Guard%03u", r.range(0, 200)) +
                   "\",MoveToObject(" + object(r, s) + "))";
        case 9:
            return "RunAwayFrom(" + object(r, s) + "," + number_text("%u", r.range(10, 90)) + ")";
        case 10:
            return "Dialogue(" + object(r, s) + ")";
        default:
            return number_text("Action%03u", r.range(0, 299)) + "(" + object(r, s) + "," +
                   number_text("%u", r.range(0, 100)) + ")";
    }
}

void write_script(const fs::path& root, Random& r, const Symbols& s,
                  const std::vector<std::string>& pool, const Vocabulary& v, unsigned blocks) {
    std::string out;
    for (unsigned b = 0; b < blocks; ++b) {
        if (b % 50 == 0) out += number_text("// part %u\r\n", b / 50);
        out += "IF\r\n";
        // The count is drawn once, when the loop starts, giving one to four triggers; the
        // responses and their actions are counted down in the same way.
        for (uint32_t t = r.range(1, 4); t > 0; --t) out += "  " + trigger(r, s) + "\r\n";
        out += "THEN\r\n";
        for (uint32_t resp = r.chance(0.8) ? 1 : r.range(2, 3); resp > 0; --resp) {
            out += number_text("  RESPONSE #%u\r\n", r.range(1, 100));
            for (uint32_t a = r.range(1, 5); a > 0; --a) out += "    " + action(r, s, pool, v) + "\r\n";
        }
        out += "END\r\n\r\n";
    }
    write_file(root / "big.baf", out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: make_fixture <folder> [--scale S] [--seed N]");
    fs::path root = argv[1];
    double scale = 1.0;
    uint64_t seed = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--scale")
            scale = std::atof(argv[i + 1]);
        else if (option == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else
            die("unknown option " + option);
    }
    // Written as a negation so that a NaN is refused as well. Text that is no number reads as 0
    // and is refused too. The upper limit means at most 800 archives, which fit the three digits
    // of the names.
    if (!(scale > 0 && scale <= 4)) die("--scale must lie in (0, 4]");
    // Rounds to the nearest whole number: a scale of 0.25 gives 50 archives and 2,500 loose files.
    auto scaled = [scale](unsigned n) { return unsigned(std::lround(n * scale)); };
    unsigned archives = scaled(200);

    // Deletes everything the given folder holds, so that files of an earlier, larger run cannot
    // mix with the new ones.
    fs::remove_all(root);
    fs::create_directories(root);
    // One generator runs through all the steps, so a draw added or removed anywhere changes the
    // bytes of whatever is made after it.
    Random r(seed);
    Vocabulary v(r);
    // The order matters beyond the random numbers: write_override needs the resource list,
    // write_ids needs the folder that write_override creates, and the script needs both the text
    // pool and the symbols.
    Game game = write_archives(root, r, v, archives);
    write_override(root, r, v, game, scaled(10000), archives);
    std::vector<std::string> pool = write_talk_tables(root, r, v, scaled(150000));
    Symbols symbols = write_ids(root);
    write_script(root, r, symbols, pool, v, scaled(5000));
    std::printf("%s: %u archives, %zu resources, %u override files, %u strings, %u script blocks\n",
                root.c_str(), archives, game.resources.size(), scaled(10000), scaled(150000),
                scaled(5000));
    return 0;
}
