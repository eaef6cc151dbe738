/*
 * Packs a folder's files into one BIFF archive and registers them in the KEY index. make_biff
 * picks the directory entries and hands them to make_archive, which sorts them into ordinary files
 * and tilesets, checks the limits, writes header and tables, then copies the contents. One order,
 * files before tilesets, governs table entries, data offsets and KEY locators, so the loops must
 * stay in step. The KEY is written last, so a failure while building the archive leaves CHITIN.KEY
 * untouched.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

#include "base/bytes.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"
#include "resources/biff_archive.h"

namespace mirel::resources {

namespace {

constexpr uint32_t kTileSize = 5120;
constexpr uint32_t kLocator = 1;
// What a locator can address: file indexes 0..16383, tileset indexes 1..63, BIFF indexes 0..4095.
constexpr size_t kMaxFiles = 16384;
constexpr size_t kMaxTilesets = 63;
constexpr size_t kMaxBiffs = 4096;

// One accepted input. The size is measured once during the scan and fixes all later offsets, so
// the copy must deliver exactly that many bytes.
struct Incoming {
    uint64_t size = 0;
    std::string path;
    std::string name;  // upper-cased, without extension
    uint16_t type = 0;
};

void warn_unsafe(const std::string& path) {
    log_and_print("WARNING: Not including [%s]: its name contains a path separator or \"..\"\n",
                  path.c_str());
}

// Copies exactly in.size bytes in bounded pieces. A file that has shrunk since the scan fails
// here, because the offsets of its successors are already in the header; bytes added since are
// left out.
void copy_file_into(Channel& out, const Incoming& in) {
    std::string error;
    std::unique_ptr<std::FILE, FileCloser> f(
        platform::open_file(in.path, platform::OpenMode::Read, &error));
    if (!f) throw Failure("unable to open [" + in.path + "]: " + error);
    std::array<char, kBiffPieceSize> buffer;
    uint64_t done = 0;
    while (done < in.size) {
        size_t want = size_t(std::min<uint64_t>(kBiffPieceSize, in.size - done));
        size_t got = std::fread(buffer.data(), 1, want, f.get());
        if (got != want) {
            unsigned long long read = done + got;
            throw Failure(format("read %llu of %llu bytes from [%s]", read,
                                 (unsigned long long)in.size, in.path.c_str()));
        }
        out.write(std::string_view(buffer.data(), got));
        done += got;
    }
}

}  // namespace

KeyIndex make_archive(const KeyIndex& key, const std::string& archive_path,
                      const std::vector<std::string>& file_paths) {
    std::vector<Incoming> files;
    std::vector<Incoming> tilesets;
    uint64_t total = 0;
    for (const std::string& path : file_paths) {
        if (is_directory(path)) continue;  // "." and ".." among them
        int64_t size = file_size(path);
        // Empty files get no entry, and neither does a path with a negative size.
        if (size <= 0) continue;
        auto [stem, extension] = split_ext(last_component(path));
        if (!is_safe_resource_name(stem)) {
            warn_unsafe(path);
            continue;
        }
        uint16_t type = 0;
        try {
            type = type_of_extension(extension);
        } catch (const Failure&) {
            log_and_print("WARNING: Not including [%s]: unknown resource type\n", path.c_str());
            continue;
        }
        // Both groups keep their input order, and the positions in them become the locator indexes
        // below.
        Incoming in{uint64_t(size), path, ascii_upper(stem), type};
        (type == kTilesetType ? tilesets : files).push_back(std::move(in));
        total += uint64_t(size);
    }
    log_and_print("[%s] will contain %d resources totalling %d bytes\n", archive_path.c_str(),
                  int(files.size() + tilesets.size()), int(total));

    // Checked before anything is written: the archive's offsets are 32 bits and the KEY's
    // locators have room for only so many entries.
    if (files.size() > kMaxFiles)
        throw Failure(format("[%s] cannot hold %zu files (at most %zu)", archive_path.c_str(),
                             files.size(), kMaxFiles));
    if (tilesets.size() > kMaxTilesets)
        throw Failure(format("[%s] cannot hold %zu tilesets (at most %zu)", archive_path.c_str(),
                             tilesets.size(), kMaxTilesets));
    if (key.biffs.size() + 1 > kMaxBiffs)
        throw Failure(format("the KEY cannot index more than %zu BIFFs", kMaxBiffs));
    // Summed in 64 bits so the total cannot wrap before it is compared with the 32-bit limit. Once
    // that check passes, the narrowing of offsets and sizes below loses nothing.
    uint64_t data_start = kBiffHeaderSize + kBiffFileEntrySize * uint64_t(files.size()) +
                          kBiffTilesetEntrySize * uint64_t(tilesets.size());
    unsigned long long archive_size = data_start + total;
    if (archive_size > 0xFFFFFFFFu)
        throw Failure(format("[%s] would hold %llu bytes, more than a BIFF can address",
                             archive_path.c_str(), archive_size));

    std::string head = "BIFFV1  ";
    append32(head, uint32_t(files.size()));
    append32(head, uint32_t(tilesets.size()));
    append32(head, uint32_t(kBiffHeaderSize));
    // Running position of the next content: with files of 100 and 50 bytes, the first starts at
    // data_start, the second 100 later, and the first tileset 150 later.
    uint32_t offset = uint32_t(data_start);
    for (const Incoming& in : files) {
        append32(head, kLocator);
        append32(head, offset);
        append32(head, uint32_t(in.size));
        append16(head, in.type);
        append16(head, 0);
        offset += uint32_t(in.size);
    }
    for (const Incoming& in : tilesets) {
        append32(head, kLocator);
        append32(head, offset);
        // A tileset entry records a tile count where a file entry records bytes: 10240 bytes give
        // 2.
        append32(head, uint32_t(in.size / kTileSize));
        append32(head, kTileSize);
        append16(head, kTilesetType);
        append16(head, 0);
        offset += uint32_t(in.size);
    }

    // Truncated when it exists: a longer old archive must not leave its tail behind, where the
    // recorded length would count it.
    Channel out = open_for_writing(archive_path, true);
    out.write(head);
    for (const std::vector<Incoming>* group : {&files, &tilesets}) {
        for (const Incoming& in : *group) {
            log_and_print("[%s] incorporating [%s]\n", archive_path.c_str(), in.path.c_str());
            copy_file_into(out, in);
        }
    }
    // Closed before file_size measures the archive for its KEY entry.
    out.close();

    KeyIndex result;
    result.biffs = key.biffs;
    result.biffs.push_back({uint32_t(file_size(archive_path)), archive_path, 1});
    uint32_t b = uint32_t(result.biffs.size() - 1);
    std::vector<ResourceEntry> all = key.resources;
    all.reserve(all.size() + files.size() + tilesets.size());
    // Files count from 0 and leave the tileset index 0; tilesets count from 1, which keeps the two
    // kinds of locator apart.
    for (size_t k = 0; k < files.size(); ++k)
        all.push_back({files[k].name, files[k].type, uint32_t(k), 0, b});
    for (size_t k = 0; k < tilesets.size(); ++k)
        all.push_back({tilesets[k].name, kTilesetType, 0, uint32_t(k + 1), b});
    // Reversed so that the newest entries come first: the loop below keeps the first of each name
    // and type, so a new resource replaces an older one of the KEY.
    std::reverse(all.begin(), all.end());

    std::unordered_set<std::string> seen;
    seen.reserve(all.size());
    result.resources.reserve(all.size());
    for (ResourceEntry& e : all) {
        // The NUL keeps name and number apart: without it, "A1" with type 2 and "A" with type 12
        // would both give "A12".
        std::string id = e.name + '\0' + std::to_string(e.type);
        if (!seen.insert(id).second) {
            log_only("KEY: Duplicate: %s.%x\n", e.name.c_str(), unsigned(e.type));
            continue;
        }
        result.resources.push_back(std::move(e));
    }
    // Needs the final list, since removing duplicates and reversing have changed the positions.
    rebuild_lookup(result);
    return result;
}

KeyIndex make_biff(const std::string& folder, const KeyIndex& key) {
    if (!is_directory(folder))
        throw Failure("cannot make a BIFF from [" + folder + "]: not a folder");
    std::vector<std::string> paths;
    for (const std::string& entry : list_directory(folder)) {
        if (entry == "." || entry == "..") continue;
        std::string path = folder + "/" + entry;
        // On this file system "\" and ":" are ordinary name characters, but the program reads
        // them as separators: such a name would stand for another file.
        if (entry.find_first_of("\\:") != std::string::npos) {
            warn_unsafe(path);
            continue;
        }
        paths.push_back(path);
    }
    // Folder "mymod" becomes "data\mymod.bif". Subfolders in the list are dropped by make_archive.
    KeyIndex result = make_archive(key, "data\\" + folder + ".bif", paths);
    Channel out = open_for_writing("CHITIN.KEY", true);
    write_key(result, out);
    return result;
}

}  // namespace mirel::resources
