/*
 * Checks that a path is cut into base and extension at the last dot of its final component.
 */
#include <gtest/gtest.h>

#include "frontend/files.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

TEST(SplitExt, LastComponentOnly) {
    struct Case { const char* in; const char* base; const char* ext; };
    // The dot itself lands in neither part, and without a usable dot the extension is empty.
    for (const Case& c : {Case{"a/b.c/d", "a/b.c/d", ""}, Case{"x.tar.gz", "x.tar", "gz"},
                          Case{"dir\\f.baf", "dir\\f", "baf"}, Case{"C:name", "C:name", ""},
                          Case{"noext", "noext", ""}}) {
        SCOPED_TRACE(c.in);
        auto [base, ext] = split_ext(c.in);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(ext, c.ext);
    }
}

}  // namespace
}  // namespace mirel
