/*
 * Compares two talk tables entry by entry and prints the differing ones twice, first as STRING_SET
 * lines and then as the TRA entries those lines refer to. One list of changed indexes feeds both
 * listings, which keeps their numbers in step.
 */
#include <algorithm>
#include <vector>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "resources/tlk.h"
#include "tools/compare.h"

namespace mirel::tools {

// Texts are compared exactly; sound names, flags, volume and pitch are not compared. Each
// STRING_SET line names the translation number i + 1000000 of its TRA entry.
void compare_talk_tables(const std::string& from, const std::string& to, std::optional<int> min,
                         std::optional<int> max, Channel& out) {
    resources::TlkTable a = resources::load_tlk(from, load_file_bytes(from));
    resources::TlkTable b = resources::load_tlk(to, load_file_bytes(to));
    int count_a = static_cast<int>(a.size());
    int count_b = static_cast<int>(b.size());
    if (count_a != count_b)
        log_and_print("WARNING: %s has %d entries, %s has %d entries\n", from.c_str(), count_a,
                      to.c_str(), count_b);

    int first = min.value_or(0);
    // Tables of 100 and 90 entries with no bounds given are compared from 0 to 89.
    int last = max.value_or(std::min(count_a, count_b) - 1);
    // An empty range, such as 0 to -1 when a table has no entries, skips the check and prints only
    // the two headings.
    if (first <= last) {
        auto check = [&](const std::string& name, int count) {
            if (first < 0 || last >= count)
                throw Failure(format("--tlkcmp: strrefs %d to %d are not all in [%s] (%d entries)",
                                     first, last, name.c_str(), count));
        };
        check(from, count_a);
        check(to, count_b);
    }

    std::vector<size_t> changed;
    for (int i = first; i <= last; ++i)
        if (a.text(static_cast<size_t>(i)) != b.text(static_cast<size_t>(i)))
            changed.push_back(static_cast<size_t>(i));

    std::string text = "// TP2 File\n";
    for (size_t i : changed)
        text += format("\tSTRING_SET %d @%d\n", static_cast<int>(i), static_cast<int>(i) + 1000000);
    out.write(text);
    out.flush();

    text = "\n// TRA File\n";
    for (size_t i : changed)
        text += format("@%d = ~", static_cast<int>(i) + 1000000) + std::string(b.text(i)) + "~ [" +
                std::string(b.sound(i)) + "]\n";
    out.write(text);
    out.flush();
}

}  // namespace mirel::tools
