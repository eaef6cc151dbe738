#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// Messages are made without printf where they can be: every form reads as printf writes it.
TEST(Format, ReadsAsPrintfWrites) {
    auto printf_of = [](auto... args) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, args...);
        return std::string(buffer);
    };
#define MIREL_SAME(...) EXPECT_EQ(format(__VA_ARGS__), printf_of(__VA_ARGS__))
    MIREL_SAME("plain");
    MIREL_SAME("");
    MIREL_SAME("Changing string #%d\n", 149985);
    MIREL_SAME("%d %d %d %d", 0, -1, 2147483647, -2147483647 - 1);
    MIREL_SAME("[%s] %s%%%s", "a", "", "b");
    MIREL_SAME("%s", static_cast<const char*>(nullptr));
    MIREL_SAME("100%% done at %d%%", 7);
    MIREL_SAME("%5d|%-4s|%zu|%x|%c|%.2s|%lld", 42, "ab", size_t(9), 255u, 'q', "xyz", 12345678901ll);
    MIREL_SAME("%d then %5d", 1, 2);
#undef MIREL_SAME
}

// A text-mode channel writes every line end as CR LF, whatever the lengths of the lines and of
// the pieces it converts them in.
TEST(Channel, TextModeEndsEveryLineWithCrLf) {
    std::vector<std::string> cases = {"", "\n", "a", "a\nb", "\n\n\nx\n"};
    for (size_t length : {4093u, 4094u, 4095u, 4096u, 9000u}) {
        cases.push_back(std::string(length, 'x') + "\n");
        cases.push_back(std::string(length, 'y') + "\nz\n" + std::string(length, 'w'));
    }
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "line " + std::to_string(i) + "\n";
    cases.push_back(many);
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.size());
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        Channel channel(file, true, "tmp");
        channel.write(text);
        channel.flush();
        std::string expected;
        for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        std::rewind(file);
        std::string written(expected.size() + 1, '\0');
        written.resize(std::fread(written.data(), 1, written.size(), file));
        EXPECT_EQ(written, expected);
    }
}

}  // namespace
}  // namespace mirel
