// TP2 trees kept across the parses of one program run.

#include "installer/run/kept_tp2.h"

#include <gtest/gtest.h>

#include "installer/language/tp2_inline_files.h"
#include "support/temp_dir.h"

namespace mirel::installer {
namespace {

struct Parsed {
    std::shared_ptr<const Tp2File> tree;
    std::string printed;
};

Parsed parse(const std::string& file) {
    ::testing::internal::CaptureStdout();
    auto tree = parse_tp2_kept(file);
    return {tree, ::testing::internal::GetCapturedStdout()};
}

TEST(KeptTp2, TheSameTextGetsItsTreeAgainWithTheSameMessages) {
    testing::TempDir dir;
    dir.write("m.tp2", "BACKUP ~bk~ AUTHOR ~me~ BEGIN ~A~ COPY ~a~ ~override~\n");
    Parsed first = parse("m.tp2");
    ASSERT_EQ(first.tree->components.size(), 1u);
    EXPECT_EQ(first.printed, "[m.tp2] parsed\n");

    Parsed again = parse("M.TP2");
    EXPECT_EQ(again.tree, first.tree);
    EXPECT_EQ(again.printed, "[M.TP2] parsed\n");

    // A changed text is parsed.
    dir.write("m.tp2", "BACKUP ~bk~ AUTHOR ~me~ BEGIN ~A~ BEGIN ~B~\n");
    Parsed changed = parse("m.tp2");
    EXPECT_EQ(changed.tree->components.size(), 2u);
    EXPECT_EQ(*parse("m.tp2").tree, *changed.tree);
}

TEST(KeptTp2, AParseThatStoresInlineFilesIsMadeAgain) {
    testing::TempDir dir;
    dir.write("m.tp2",
              "BACKUP ~bk~ AUTHOR ~me~\n<<<<<<<< inline.txt\noriginal\n>>>>>>>>\nBEGIN ~A~\n");
    Parsed first = parse("m.tp2");
    ASSERT_NE(find_inline_file("inline.txt"), nullptr);
    const std::string original = *find_inline_file("inline.txt");
    // The run writes over it; parsing the file again stores it as the file has it.
    store_inline_file("inline.txt", "written by the run");
    Parsed again = parse("m.tp2");
    EXPECT_NE(again.tree, first.tree);
    EXPECT_EQ(*again.tree, *first.tree);
    EXPECT_EQ(*find_inline_file("inline.txt"), original);
}

}  // namespace
}  // namespace mirel::installer
