/*
 * Checks that timed calls nest into a tree held in shared state, and that the report prints the
 * tree with the slowest siblings first. A stats::time call made inside another's callback becomes
 * its child; the test then overwrites the measured seconds before printing.
 */
#include "base/stats.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/channel.h"
#include "base/failure.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

std::string report_text(const std::string& header) {
    std::FILE* f = std::tmpfile();
    Channel out(f, false, "report");
    stats::report(out, header);
    // Flush before rewinding, so the whole report is in the file when the same handle is read
    // back.
    out.flush();
    std::rewind(f);
    std::string text;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
    return text;
}

TEST(Timing, NestedLabelsBuildOneTreeAndReportByDecreasingTime) {
    testing::TempDir dir;
    int calls = 0;
    // The same label reached twice is one node; nested calls become its children.
    for (int i = 0; i < 2; ++i)
        stats::time("parsing .d files", [&] { stats::time("loading files", [&] { ++calls; }); });
    EXPECT_EQ(stats::time("emitting .dlg files", [&] { return 7; }), 7);
    EXPECT_THROW(stats::time("failing", []() -> int { throw Failure("no"); }), Failure);
    EXPECT_EQ(calls, 2);

    auto& root = stats::timing_state().root;
    ASSERT_EQ(root.children.size(), 3u);
    // A single entry is still open, so the label whose callback threw was closed too.
    EXPECT_EQ(stats::timing_state().open.size(), 1u);
    // Fixed times instead of the measured ones, so the report is predictable.
    root.children[0]->seconds = 0.25;
    root.children[0]->children[0]->seconds = 0.125;
    root.children[1]->seconds = 1.5;
    root.children[2]->seconds = 0;

    // The total is 0.25 + 1.5 + 0; the nested 0.125 already counts within its parent and is not
    // added again.
    EXPECT_EQ(report_text("\n\t\tMirel Timings\n"),
              "\n\t\tMirel Timings\n"
              "TOTAL                                    1.750 s\n"
              "  emitting .dlg files                    1.500 s\n"
              "  parsing .d files                       0.250 s\n"
              "    loading files                        0.125 s\n"
              "  failing                                0.000 s\n");
}

}  // namespace
}  // namespace mirel
