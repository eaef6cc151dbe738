/*
 * Prints a COPY line per supported file and a SAY line for each string reference worth moving.
 * automate_folder filters the entries of a folder and keeps a failure in one file from stopping
 * the rest, while automate_file chooses by extension which offsets to read. Those offsets end up
 * in SayWriter, which alone decides whether a reference gets a line. The TP2 text goes to the
 * output channel, and messages about skipped or failing files go through log_and_print.
 */
#include "tools/automate.h"

#include <cstdint>

#include "base/bytes.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"
#include "resources/effects.h"
#include "resources/tlk.h"

namespace mirel::tools {

namespace {

// Talk-table references of the formats, by offset:
//   CRE, ITM, SPL   8  name        STO  12  name
//   CRE, ITM, SPL  12  identified name
//   ITM, SPL       80  unidentified description      ITM  84  description
//   CRE       164..560  the 100 references of the sound set
//   ARE (AREAV1.0)  90: number of regions (2 bytes), 92: their offset (4 bytes)
//   ARE (AREAV9.1) 106: number of regions, 108: their offset
//   ARE region, 196 bytes: 100  the text shown when it is triggered
constexpr uint64_t kCreSoundsFirst = 164;
// The offset of the last reference itself, not the end of the set: (560 - 164) / 4 + 1 = 100
// references, so the loop over them must include it.
constexpr uint64_t kCreSoundsLast = 560;
constexpr uint64_t kAreaRegionSize = 196;
constexpr uint64_t kAreaRegionText = 100;

// Holds references to the reader, the talk tables and the channel, so all three must outlive it.
class SayWriter {
  public:
    SayWriter(const ByteReader& file, const resources::TalkTables& tlk, int min_strref,
              Channel& output)
        : file_(file), tlk_(tlk), min_(min_strref), output_(output) {}

    // A SAY line for the strref at offset, when it is one worth moving.
    void say(uint64_t offset, const std::string& label) {
        int64_t n = file_.i32(offset);
        // Both limits are exclusive. With min_strref 1000, reference 1000 is skipped and 1001 is
        // written if the main table has at least 1002 entries. The size is cast to a signed type
        // so that the comparison stays signed.
        if (n <= min_ || n <= 0 || n >= static_cast<int64_t>(tlk_.main_entries.size())) return;
        resources::Strref ref = static_cast<resources::Strref>(n);
        output_.printf("  SAY %s %s %s\n", label.c_str(),
                       resources::display_entry(tlk_.main_entries, ref).c_str(),
                       resources::display_female_entry(tlk_.female_entries, ref).c_str());
    }
    // A SAY line labelled with its own offset.
    void say_at(uint64_t offset) { say(offset, format("0x%llx", (unsigned long long)offset)); }

  private:
    const ByteReader& file_;
    const resources::TalkTables& tlk_;
    int64_t min_;
    Channel& output_;
};

// The strings that the item's or spell's "display string" effects show.
void say_displayed_strings(SayWriter& w, const std::string& path, const ByteReader& file,
                           const std::string& ext) {
    for (const resources::Effect& e : resources::read_effects(path, file.data(), ext))
        if (e.opcode == resources::kDisplayStringOpcode) w.say_at(uint64_t(e.position) + 4);
}

void say_area_regions(SayWriter& w, const ByteReader& file, Channel& output) {
    std::string signature = file.text(0, 8);
    uint64_t count = 0, offset = 0;
    if (file.slice(0, 8) == "AREAV1.0") {
        count = file.u16(90);
        offset = file.u32(92);
    } else if (file.slice(0, 8) == "AREAV9.1") {
        count = file.u16(106);
        offset = file.u32(108);
    } else {
        // The count stays 0 here, so the loop below does nothing and the COPY line is followed
        // only by this TP2 comment.
        output.printf("  // %s files not supported\n", signature.c_str());
    }
    // With the regions at offset 1000, the text of the second one (i = 1) is at 1000 + 196 + 100 =
    // 1296, labelled 0x510.
    for (uint64_t i = 0; i < count; ++i) w.say_at(offset + kAreaRegionSize * i + kAreaRegionText);
}

void automate_file(resources::GameContext& game, const std::string& path, const std::string& entry,
                   const std::string& ext, int min_strref, Channel& output) {
    std::string source = "~" + path + "~";
    std::string destination = "~override/" + entry + "~";
    output.printf("\nCOPY %-30s %-30s\n", source.c_str(), destination.c_str());
    std::string bytes = load_file(path);
    ByteReader file(bytes, path);
    SayWriter w(file, game.tlk, min_strref, output);
    if (ext == "STO") {
        // A store has its name at 12, the offset labelled NAME2 in the other formats, so it takes
        // that label too.
        w.say(12, "NAME2");
    } else if (ext == "CRE") {
        w.say(8, "NAME1");
        w.say(12, "NAME2");
        for (uint64_t offset = kCreSoundsFirst; offset <= kCreSoundsLast; offset += 4)
            w.say_at(offset);
    } else if (ext == "ITM") {
        w.say(8, "NAME1");
        w.say(12, "NAME2");
        w.say(80, "UNIDENTIFIED_DESC");
        w.say(84, "DESC");
        say_displayed_strings(w, path, file, ext);
    } else if (ext == "SPL") {
        w.say(8, "NAME1");
        w.say(12, "NAME2");
        w.say(80, "UNIDENTIFIED_DESC");
        say_displayed_strings(w, path, file, ext);
    } else {
        // Taken for ARE only because is_automated lets no other extension through. A format added
        // there needs its own branch here, or it would be read as an area.
        say_area_regions(w, file, output);
    }
}

bool is_automated(const std::string& ext) {
    return ext == "ARE" || ext == "CRE" || ext == "ITM" || ext == "SPL" || ext == "STO";
}

void automate_folder(resources::GameContext& game, const std::string& folder, int min_strref,
                     Channel& output) {
    std::optional<platform::FileStatus> st = platform::status(folder);
    // Only an existing regular file is passed over quietly; a missing path goes on to
    // read_directory and fails there.
    if (st && st->is_regular) return;
    std::string error;
    std::optional<std::vector<std::string>> entries = platform::read_directory(folder, &error);
    if (!entries) throw Failure("unable to read folder [" + folder + "]: " + error);
    for (const std::string& entry : *entries) {
        std::string path = folder + "/" + entry;
        // Comes before the extension check, so an empty file is dropped without a message.
        if (file_size(path) <= 0) continue;
        try {
            std::string ext = ascii_upper(split_ext(entry).second);
            if (is_automated(ext))
                automate_file(game, path, entry, ext, min_strref, output);
            else
                log_and_print("Not automating [%s]\n", path.c_str());
        } catch (const Failure& failure) {
            log_and_print("Error automating [%s] : %s \n", path.c_str(), failure.what());
        }
    }
}

}  // namespace

void automate(resources::GameContext& game, const std::vector<std::string>& folders, int min_strref,
              Channel& output) {
    // An unreadable folder throws out of this loop, so the folders after it are not visited.
    for (const std::string& folder : folders) automate_folder(game, folder, min_strref, output);
    output.flush();
}

}  // namespace mirel::tools
