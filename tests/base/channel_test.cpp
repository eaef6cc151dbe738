#include <gtest/gtest.h>

#include <string>

#include "base/channel.h"

namespace mirel {
namespace {

// Messages are formatted into a fixed buffer first; longer ones are formatted again in full.
TEST(Format, ResultsOfEveryLengthAreWhole) {
    for (size_t length : {1u, 254u, 255u, 256u, 257u, 5000u}) {
        SCOPED_TRACE(length);
        std::string text(length, 'x');
        text.back() = 'y';
        EXPECT_EQ(format("%s", text.c_str()), text);
        EXPECT_EQ(format("[%s] %d", text.c_str(), 42), "[" + text + "] 42");
    }
}

}  // namespace
}  // namespace mirel
