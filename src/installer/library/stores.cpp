// ADD_STORE_ITEM_EX: an item for sale added to a STO V1.0 file, or an existing entry rewritten.

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/numbers.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/library/library_support.h"

namespace mirel::installer::library {

namespace {

// Header fields holding the file offset of the first sale entry and, below, the number of entries;
// each entry takes 0x1c (28) bytes.
constexpr size_t sale_offset = 0x34;
constexpr size_t sale_count = 0x38;
constexpr size_t sale_size = 0x1c;
// Header fields that hold file offsets of sections. Inserting an entry moves whatever lies behind
// it, so these have to be corrected afterwards.
constexpr size_t store_sections[] = {0x2c, 0x34, 0x4c, 0x70};

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(" \t\r\n", pos);
        if (end == std::string::npos) end = text.size();
        // Two blanks in a row give end equal to pos, and no empty word is stored.
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

// A number, or words among identified, unstealable and stolen combined.
int64_t store_flags(const std::string& text) {
    // A number is taken as the finished bit set. Otherwise the words add up: "identified stolen"
    // gives 1 | 4 = 5, the same as writing 5.
    if (std::optional<int64_t> n = parse_integer(text)) return *n;
    int64_t flags = 0;
    for (const std::string& word : words_of(text)) {
        const std::string w = ascii_lower(word);
        if (w == "identified")
            flags |= 1;
        else if (w == "unstealable")
            flags |= 2;
        else if (w == "stolen")
            flags |= 4;
        else
            throw Failure("ADD_STORE_ITEM_EX: unknown flag [" + word + "]");
    }
    return flags;
}

}  // namespace

BuiltinResult add_store_item_ex(BuiltinCall& call) {
    const char* function = "ADD_STORE_ITEM_EX";
    if (!call.buffer) throw Failure("ADD_STORE_ITEM_EX: no file is being patched");
    FieldBuffer store(*call.buffer, function, call.file);
    // A buffer shorter than eight bytes fails this comparison too.
    if (store.bytes().compare(0, 8, "STORV1.0") != 0) store.wrong_kind("STO");
    if (!store.holds(0, 0x9c)) store.malformed("header");
    const uint32_t first = store.get(sale_offset, 4, "items for sale");
    const uint32_t count = store.get(sale_count, 4, "items for sale");
    // The product is formed in 64 bits. In 32 bits a count of 0x40000000 times 28 would wrap to 0
    // and pass the check.
    if (!store.holds(first, static_cast<uint64_t>(count) * sale_size))
        store.malformed("items for sale");

    const std::string item = str_param(call, "item_name", "");
    if (item.empty()) throw Failure("ADD_STORE_ITEM_EX: item_name is not given");
    auto resref_at = [&](uint32_t i) {
        return ascii_upper(store.resref(first + static_cast<size_t>(i) * sale_size, "item"));
    };
    // The entry is completed before the store is touched, so an unknown flag or an overlong name
    // fails with the store unchanged.
    std::string entry(sale_size, '\0');
    FieldBuffer fields(entry, function, call.file);
    fields.put_resref(0x00, item, "item_name");
    const char* charges[] = {"charges1", "charges2", "charges3"};
    // The three charges lie at 0x0a, 0x0c and 0x0e.
    for (int k = 0; k < 3; ++k)
        fields.put(0x0a + 2 * k, 2, int_param(call, charges[k], 0), charges[k]);
    fields.put(0x10, 4, store_flags(str_param(call, "flags", "0")), "flags");
    fields.put(0x14, 4, int_param(call, "stock", 1), "stock");
    fields.put(0x18, 4, int_param(call, "unlimited", 0), "unlimited");

    // The first entry with the same name settles the call: it is kept, or with overwrite replaced
    // where it stands, and position plays no part. The replacement has the same length, so no
    // offset moves.
    for (uint32_t i = 0; i < count; ++i) {
        if (resref_at(i) != ascii_upper(item)) continue;
        if (int_param(call, "overwrite", 0) == 0) {
            log_only("ADD_STORE_ITEM_EX: [%s] already sold in [%s]\n", item.c_str(),
                     call.file.c_str());
            return {};
        }
        store.bytes().replace(first + static_cast<size_t>(i) * sale_size, sale_size, entry);
        return {};
    }

    // Where it goes: FIRST, LAST, or after or before the first entry of any listed name.
    const std::vector<std::string> position = words_of(str_param(call, "position", "LAST"));
    const std::string how = position.empty() ? "LAST" : ascii_upper(position[0]);
    // count means both "at the end" and "nothing found yet", so AFTER or BEFORE with no listed
    // name in the store falls back to appending.
    uint32_t index = count;
    if (how == "FIRST") {
        index = 0;
    } else if (how == "AFTER" || how == "BEFORE") {
        // The store's order decides and not the order of the names: with entries B, A and the
        // position "AFTER A B", the new entry goes after B, at index 1.
        for (uint32_t i = 0; i < count && index == count; ++i)
            for (size_t w = 1; w < position.size(); ++w)
                if (resref_at(i) == ascii_upper(position[w])) {
                    index = how == "AFTER" ? i + 1 : i;
                    break;
                }
    } else if (how != "LAST") {
        throw Failure("ADD_STORE_ITEM_EX: unknown position [" + str_param(call, "position", "") +
                      "]");
    }
    const size_t p = first + static_cast<size_t>(index) * sale_size;
    store.insert(p, entry, "items for sale");
    for (size_t field : store_sections) {
        // The sale list still begins at the same place. For index 0 its offset equals p, and the
        // test below would move it past the new entry.
        if (field == sale_offset) continue;
        const uint32_t value = store.get(field, 4, "section offset");
        // Equality counts: after an append, a section that began right behind the old entries has
        // an offset of exactly p and now starts 28 bytes later.
        if (value >= p) store.put(field, 4, value + sale_size, "section offset");
    }
    store.put(sale_count, 4, count + 1, "items for sale");
    return {};
}

}  // namespace mirel::installer::library
