// The shared lexer of D, TRA, TP2 and the installation log, through its two file grammars: each
// input is read as a TRA file (load_tra_file), as the installation log of the working directory
// (load_log), and as a plain token stream, which reaches the tokens neither grammar asks for.
#include <unistd.h>

#include <cstdlib>

#include "language/lexer.h"
#include "language/translation.h"
#include "base/parse_context.h"
#include "fuzz/fuzz_support.h"
#include "installer/run/install_log.h"

using namespace mirel;

namespace {

// The log is read from the working directory; the fuzzer's own files are written to the one it
// started in, so leave it again at once.
struct InScratch {
    char previous[4096];
    InScratch() {
        if (!getcwd(previous, sizeof previous) || chdir(fuzz::scratch_dir().c_str()) != 0)
            std::abort();
    }
    ~InScratch() {
        if (chdir(previous) != 0) std::abort();
    }
};

void load_log_in_scratch() {
    InScratch here;
    installer::load_log();
}

void lex_all(const std::string& text) {
    auto buffer = start_from_text("FUZZ.D", text);
    dialogue::Lexer lexer(buffer);
    size_t last = 0;
    for (;;) {
        dialogue::Token token = lexer.next();
        if (token.kind == dialogue::TokenKind::Eof) break;
        fuzz::require(buffer->pos > last || buffer->pos == text.size(), "the lexer stands still");
        last = buffer->pos;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::input_bytes(data, size);

    fuzz::begin_input();
    fuzz::write_scratch("fuzz.tra", bytes);
    fuzz::accepted([] { dialogue::load_tra_file(fuzz::scratch_path("fuzz.tra")); });

    fuzz::begin_input();
    fuzz::write_scratch(installer::kInstallLogName, bytes);
    fuzz::accepted(load_log_in_scratch);

    fuzz::begin_input();
    fuzz::accepted([&] { lex_all(std::string(bytes)); });
    return 0;
}
