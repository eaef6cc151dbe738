/*
 * Evaluates the expressions and texts of a TP2 installer script to 32-bit integers and strings.
 * eval_expr dispatches on the node type and recurses into operands, while eval_text yields
 * strings, and the two call each other as nodes nest. Names go through rounds of % substitution
 * before they are looked up as numbers, constants or variables. File-wide state holds the buffer
 * being patched, the game and the callbacks, so PatchScope has to be alive while expressions that
 * read the buffer are evaluated. Some tests turn a missing file or resource into 0 or -1, whereas
 * a value that is no integer raises Failure.
 */
#include "installer/language/tp2_eval.h"

#include <openssl/evp.h>

#include <string>
#include <utility>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/overloaded.h"
#include "base/platform.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/parse_context.h"
#include "dialogue/dlg_file.h"
#include "installer/language/tp2_inline_files.h"
#include "installer/language/tp2_variables.h"
#include "language/translation.h"
#include "resources/game_detection.h"
#include "resources/tlk.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_game.h"
#include "scripts/ids_table.h"

namespace mirel::installer {

namespace {

// 16 and above for a character that is no digit in any base.
unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    char lower = ascii_lower(c);
    if (lower >= 'a' && lower <= 'f') return static_cast<unsigned>(lower - 'a' + 10);
    // 16 is not below any base read_tp2_integer uses, so its single check digit >= base also
    // rejects characters that are no digits.
    return 16;
}

// Keeps the low 32 bits, so arithmetic done in 64 bits overflows like two's complement: 2147483647
// + 1 becomes -2147483648.
int32_t wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Shared by every evaluation in this file. The buffer it points to belongs to whoever opened the
// PatchScope.
EvalState eval;

// Reports both the text as written and the text that finally failed, since substitution or a
// variable's value may have changed it.
[[noreturn]] void conversion_error(const std::string& written, const std::string& got) {
    log_and_print("ERROR: cannot convert ~%s~ (or ~%s~) to an integer\n", written.c_str(),
                  got.c_str());
    throw Failure(
        format("cannot convert ~%s~ (or ~%s~) to an integer", written.c_str(), got.c_str()));
}

// The value of a string atom: a literal, a constant, a variable, or "%N%" naming a variable.
// Nothing, without a message, when it is none of them.
std::optional<int32_t> atom_value(const std::string& substituted, std::string* failed_text) {
    // The order decides which meaning wins: a variable named "10" is hidden by the number 10, and
    // a constant hides a variable of the same name.
    if (auto value = read_tp2_integer(substituted)) return value;
    if (auto value = constant_value(substituted)) return value;
    const VariableTable& vars = variable_state().variables;
    auto it = vars.find(substituted);
    // The name as it stands is tried first, percent signs included. The size test leaves out "%%",
    // which has no name between its signs.
    if (it == vars.end() && substituted.size() > 2 && substituted.front() == '%' &&
        substituted.back() == '%')
        it = vars.find(std::string_view(substituted).substr(1, substituted.size() - 2));
    if (it != vars.end()) {
        // The value has to be a number itself. A variable holding the name of another variable is
        // not followed further, and its value becomes the failed text.
        if (auto value = read_tp2_integer(it->second)) return value;
        if (failed_text) *failed_text = it->second;
        return std::nullopt;
    }
    if (failed_text) *failed_text = substituted;
    return std::nullopt;
}

int32_t eval_value(const std::string& text, int eval_count) {
    // Most values are numbers and plain names, which substitution would only copy.
    if (text.find('%') == std::string::npos) {
        // A failure here is not final, so no failed text is collected; the full path below repeats
        // the lookup and reports it.
        if (auto value = atom_value(text, nullptr)) return *value;
    }
    // An eval_count of 0 still means one round of substitution, hence the + 1 here and in the
    // other readers of values.
    std::string substituted = tp2_substitute_rounds(text, eval_count + 1);
    std::string failed;
    if (auto value = atom_value(substituted, &failed)) return *value;
    conversion_error(text, failed);
}

constexpr char kHex[] = "0123456789abcdef";

// libcrypto is loaded when the first checksum is asked for, not by every run.
std::string md5_hex(const std::string& bytes) {
    static decltype(&EVP_Digest) digest_of = nullptr;
    static decltype(&EVP_md5) md5 = nullptr;
    // The statics keep the functions for later calls. Both are tested, so a lookup that failed
    // halfway is tried again on the next call.
    if (!digest_of || !md5) {
        const char* what = "cannot compute an MD5 checksum";
        platform::find_library_function(digest_of, MIREL_LIBCRYPTO, "EVP_Digest", what);
        platform::find_library_function(md5, MIREL_LIBCRYPTO, "EVP_md5", what);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!digest_of(bytes.data(), bytes.size(), digest, &length, md5(), nullptr))
        throw Failure("cannot compute an MD5 checksum");
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, in lowercase: the byte 0xA7 gives "a7". file_has_md5 relies on the
        // lowercase.
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

bool file_has_md5(const std::string& file, const std::string& expected) {
    // An empty file is treated like a missing one and fails the test without a checksum being
    // computed.
    if (file_size(file) <= 0) {
        log_only("WARNING: File [%s] not found for MD5 checksum.\n", file.c_str());
        return false;
    }
    std::string digest = md5_hex(load_file(file));
    log_only("File [%s] has MD5 checksum [%s]\n", file.c_str(), digest.c_str());
    return ascii_lower(expected) == digest;
}

// The second argument of Regex::compile is the ignore-case flag, so patterns compiled through here
// ignore case. The failure is thrown anew so that its message names the pattern.
Regex compile_pattern(const std::string& pattern) {
    try {
        return Regex::compile(pattern, true);
    } catch (const Failure&) {
        throw Failure(format("invalid regular expression [%s]", pattern.c_str()));
    }
}

bool file_contains(const std::string& file, const std::string& pattern) {
    std::string content = load_file(file);
    return compile_pattern(pattern).search(content).has_value();
}

// The bytes of the game resource NAME.EXT, or nothing when it is not found.
std::optional<std::string> resource_bytes(const std::string& resource) {
    if (!resources::resource_exists(eval_game(), resource)) return std::nullopt;
    auto [name, ext] = split_ext(resource);
    resources::game_settings().quiet_next_lookup = true;
    return load_resource(eval_game(), true, name, ext).bytes;
}

// Gives the buffer itself, not a copy, so the reference is good only as long as the string given
// to PatchScope. The keyword is there for the error message.
std::string& patched_buffer(const char* keyword) {
    if (!eval.buffer) throw Failure(format("%s used outside a patch", keyword));
    return *eval.buffer;
}

void require_in_buffer(const char* keyword, int64_t offset, int64_t width, const std::string& buffer) {
    // The sum is taken in 64 bits, so an offset near 2147483647 cannot wrap past the check. In a
    // buffer of 10 bytes a width of 4 allows offset 6 and refuses 7.
    if (offset < 0 || offset + width > static_cast<int64_t>(buffer.size()))
        throw Failure(format("%s at offset %lld is outside the buffer of %zu bytes", keyword,
                             static_cast<long long>(offset), buffer.size()));
}

// Both operands come from eval_expr as sign-extended 32-bit values. Comparisons are therefore
// signed, and sums and products fit in 64 bits before wrap cuts them down. The bit operators work
// on the unsigned copies.
int32_t apply_binary(BinaryOp op, int64_t a, int64_t b) {
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    switch (op) {
        case BinaryOp::Or:
        case BinaryOp::And:
            return 0;  // decided before both operands are evaluated
        case BinaryOp::Equal:
            return a == b;
        case BinaryOp::NotEqual:
            return a != b;
        case BinaryOp::Less:
            return a < b;
        case BinaryOp::LessEq:
            return a <= b;
        case BinaryOp::Greater:
            return a > b;
        case BinaryOp::GreaterEq:
            return a >= b;
        case BinaryOp::BOr:
            return static_cast<int32_t>(ua | ub);
        case BinaryOp::BXor:
            return static_cast<int32_t>(ua ^ ub);
        case BinaryOp::BAnd:
            return static_cast<int32_t>(ua & ub);
        case BinaryOp::Shl:
            // C++ leaves shifts by 32 or more undefined, so they are settled here. A negative
            // count becomes a huge unsigned one and also gives 0.
            return ub >= 32 ? 0 : static_cast<int32_t>(ua << ub);
        case BinaryOp::Shr:
            return ub >= 32 ? 0 : static_cast<int32_t>(ua >> ub);
        case BinaryOp::Sar:
            // Copies of the sign bit are shifted in: -8 by 1 gives -4, where Shr gives 2147483644.
            // Counts of 32 and above leave only the sign, -1 or 0.
            return ub >= 32 ? (a < 0 ? -1 : 0) : static_cast<int32_t>(a) >> ub;
        case BinaryOp::Add:
            return wrap(a + b);
        case BinaryOp::Sub:
            return wrap(a - b);
        case BinaryOp::Mul:
            return wrap(a * b);
        // -2147483648 / -1 wraps around to -2147483648.
        case BinaryOp::Div:
            // A zero divisor gives 0 instead of an error, for Mod too. Division truncates toward
            // zero, so -7 / 2 is -3 and -7 % 2 is -1.
            return b == 0 ? 0 : wrap(a / b);
        case BinaryOp::Mod:
            return b == 0 ? 0 : wrap(a % b);
        case BinaryOp::Pow: {
            if (b < 0) return 0;
            uint32_t result = 1;
            uint32_t base = ua;
            // Squares the base for each bit of the exponent and multiplies in those that are set.
            // For 3 to the 5th, result goes 3, 3, 243 while base goes 9, 81, 6561. Unsigned
            // arithmetic makes overflow wrap, and an exponent of 0 gives 1.
            for (uint32_t n = ub; n > 0; n >>= 1) {
                if (n & 1) result *= base;
                base *= base;
            }
            return static_cast<int32_t>(result);
        }
    }
    return 0;
}

int32_t apply_unary(UnaryOp op, int32_t e) {
    switch (op) {
        case UnaryOp::Not:
            return e == 0;
        case UnaryOp::BNot:
            return static_cast<int32_t>(~static_cast<uint32_t>(e));
        case UnaryOp::Neg:
            // Widened before negating, because -2147483648 has no 32-bit opposite; it wraps back
            // to itself.
            return wrap(-static_cast<int64_t>(e));
    }
    return 0;
}

int compare_bytes(const std::string& a, const std::string& b) {
    int c = a.compare(b);
    // std::string::compare promises only the sign of its result, and scripts see this number, so
    // it is reduced to -1, 0 or 1.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Two conventions meet here: Equal and EqualCase give 1 for a match, while the comparisons and the
// regexp operators give 0 for one, in the manner of strcmp.
int32_t apply_strop(StrOp op, const std::string& a, const std::string& b) {
    switch (op) {
        case StrOp::Equal:
            return a == b;
        case StrOp::EqualCase:
            return latin1_upper(a) == latin1_upper(b);
        case StrOp::Compare:
            return compare_bytes(a, b);
        case StrOp::CompareCase:
            return compare_bytes(latin1_upper(a), latin1_upper(b));
        case StrOp::MatchesRegexp: {
            auto match = compile_pattern(b).match_at(a, 0);
            // The match has to start at 0 and reach the end of the text. The pattern "ab" on "abc"
            // ends at 2 rather than 3, so the result is 1.
            return match && match->end() == static_cast<int64_t>(a.size()) ? 0 : 1;
        }
        case StrOp::ContainsRegexp:
            return compile_pattern(b).search(a) ? 0 : 1;
    }
    return 0;
}

// Takes a list of keys separated by blanks or tabs and gives 1 as soon as one of them fits the
// detected game.
int32_t game_test(const Tp2Expr::GameTest& n) {
    std::string keys = eval_text(n.keys);
    std::optional<resources::DetectedGame> detected;
    bool detected_once = false;
    size_t i = 0;
    while (i < keys.size()) {
        while (i < keys.size() && (keys[i] == ' ' || keys[i] == '\t')) ++i;
        size_t end = i;
        while (end < keys.size() && keys[end] != ' ' && keys[end] != '\t') ++end;
        // Only trailing blanks were left, or the text was empty, so there is no further key.
        if (end == i) break;
        std::string written = keys.substr(i, end - i);
        i = end;
        std::optional<std::string> key = resources::canonical_game_key(written);
        if (!key) {
            log_only("unknown game key [%s]\n", written.c_str());
            // An unknown key is logged and skipped; the keys after it can still match.
            continue;
        }
        // Detection waits for the first known key and runs once for the whole list, even when it
        // finds nothing.
        if (!detected_once) {
            detected = resources::detect_game(eval_game());
            detected_once = true;
        }
        if (!detected) return 0;
        auto in = [&](const std::vector<std::string_view>& list) {
            for (std::string_view k : list)
                if (k == *key) return true;
            return false;
        };
        switch (n.kind) {
            case GameTestKind::GameIs:
                if (detected->key == *key) return 1;
                break;
            case GameTestKind::GameIncludes:
                if (in(detected->includes)) return 1;
                break;
            case GameTestKind::EngineIs:
                if (in(detected->engines)) return 1;
                break;
        }
    }
    return 0;
}

int32_t file_test(const Tp2Expr::FileTest& n) {
    const std::string name = eval_text(n.name);
    switch (n.kind) {
        case FileTestKind::FileExists:
            // Existing means having content here: a file of zero bytes gives 0.
            return file_size(name) > 0;
        case FileTestKind::FileExistsInGame: {
            // A mod's inline files are not the game's, though the lookup's last resort, a file
            // of the game folder, would find them.
            InlineFilesHidden hidden;
            return resources::resource_exists(eval_game(), name);
        }
        case FileTestKind::DirectoryExists:
            return is_directory(name);
        case FileTestKind::FileMd5:
            // The second operand is evaluated only in the cases that use it, so a bad expression
            // in it does no harm to the other tests.
            return file_has_md5(name, eval_text(n.extra));
        case FileTestKind::FileContains:
            return file_contains(name, eval_text(n.extra));
        case FileTestKind::FileContainsEvaluated:
        case FileTestKind::ResourceContains: {
            std::optional<std::string> bytes;
            // FileContainsEvaluated prefers a file with content under that name and falls back to
            // the game resource. ResourceContains goes straight to the resource.
            if (n.kind == FileTestKind::FileContainsEvaluated && file_size(name) > 0)
                bytes = load_file(name);
            else
                bytes = resource_bytes(name);
            if (!bytes) return 0;
            return compile_pattern(eval_text(n.extra)).search(*bytes).has_value();
        }
    }
    return 0;
}

const char* read_keyword(const Tp2Expr::BufferRead& n) {
    switch (n.width) {
        case 1:
            return n.is_signed ? "SBYTE_AT" : "BYTE_AT";
        case 2:
            return n.is_signed ? "SSHORT_AT" : "SHORT_AT";
        default:
            return n.is_signed ? "SLONG_AT" : "LONG_AT";
    }
}

int32_t buffer_read(const Tp2Expr::BufferRead& n) {
    const char* keyword = read_keyword(n);
    const std::string& buffer = patched_buffer(keyword);
    // The buffer is fetched first, so use outside a patch is reported before anything the offset
    // expression might raise.
    const int64_t offset = eval_expr(*n.offset);
    require_in_buffer(keyword, offset, n.width, buffer);
    // Little-endian: the loop starts at the highest byte, so the bytes 34 12 (hex) give 0x12, then
    // 0x1234, which is 4660.
    uint32_t value = 0;
    for (int k = n.width - 1; k >= 0; --k)
        value = (value << 8) | static_cast<uint8_t>(buffer[static_cast<size_t>(offset) + k]);
    // Narrowing to the signed type extends the sign: the byte 0xFF reads as -1 here and as 255
    // when unsigned.
    if (n.is_signed && n.width == 1) return static_cast<int8_t>(value);
    if (n.is_signed && n.width == 2) return static_cast<int16_t>(value);
    return static_cast<int32_t>(value);
}

int32_t run_value(const Tp2Expr::Run& n) {
    switch (n.kind) {
        case RunValue::SourceSize:
            // Inside a patch the size comes from the PatchScope. Outside, SOURCE_SIZE is looked up
            // like an ordinary name, and it is a conversion error if it has no integer value.
            if (eval.buffer) return wrap(eval.source_size);
            return eval_value("SOURCE_SIZE", 0);
        case RunValue::BufferLength:
            return wrap(static_cast<int64_t>(patched_buffer("BUFFER_LENGTH").size()));
        case RunValue::This:
            if (!eval.this_value) throw Failure("THIS used outside a WRITE patch");
            return wrap(*eval.this_value);
        case RunValue::NextStrref:
            return resources::strings_to_add().next_strref;
    }
    return 0;
}

// Returns the position where the match starts, or -1. The start is optional; without it a forward
// search begins at 0 and a reverse one at the end of the text.
int32_t index_of(const Tp2Expr::Index& n) {
    const char* keyword = n.in_buffer ? (n.reverse ? "RINDEX_BUFFER" : "INDEX_BUFFER")
                                      : (n.reverse ? "RINDEX" : "INDEX");
    std::string text = n.in_buffer ? patched_buffer(keyword) : eval_text(n.text);
    std::string pattern = eval_text(n.pattern);
    const int64_t size = static_cast<int64_t>(text.size());
    int64_t start = n.start.empty() ? (n.reverse ? size : 0) : eval_expr(n.start[0]);
    // A negative start means the beginning for a forward search, but for a reverse one it leaves
    // no position to try and ends in -1.
    if (start < 0) start = n.reverse ? -1 : 0;
    if (n.reverse && start > size) start = size;
    // A start equal to the size is still let through, because an empty pattern can match at the
    // very end.
    if (!n.reverse && start > size) return -1;
    if (n.exact) {
        if (n.ignore_case) {
            // Both sides are folded, and the position found in the folded copy is returned as one
            // in the original, so the folding must keep the length.
            text = latin1_upper(text);
            pattern = latin1_upper(pattern);
        }
        if (n.reverse) {
            if (start < 0) return -1;
            // Finds the last occurrence beginning at or before start: in "abcabc", "abc" is found
            // at 3 from start 6 and at 0 from start 2.
            size_t at = text.rfind(pattern, static_cast<size_t>(start));
            return at == std::string::npos ? -1 : wrap(static_cast<int64_t>(at));
        }
        size_t at = text.find(pattern, static_cast<size_t>(start));
        return at == std::string::npos ? -1 : wrap(static_cast<int64_t>(at));
    }
    // compile_pattern is not used because it fixes the ignore-case flag, which this node chooses
    // for itself.
    Regex re = [&] {
        try {
            return Regex::compile(pattern, n.ignore_case);
        } catch (const Failure&) {
            throw Failure(format("invalid regular expression [%s]", pattern.c_str()));
        }
    }();
    if (n.reverse) {
        // Tries each position from start downward, so the match that begins latest wins. For b+ in
        // "abbb" this gives 3, where a forward search gives 1.
        for (int64_t at = start; at >= 0; --at)
            if (re.match_at(text, static_cast<size_t>(at))) return wrap(at);
        return -1;
    }
    auto match = re.search(text, static_cast<size_t>(start));
    return match ? wrap(match->start()) : -1;
}

int32_t text_test(const Tp2Expr::TextTest& n) {
    switch (n.kind) {
        case TextTestKind::StringLength:
            return wrap(static_cast<int64_t>(eval_text(*n.operand).size()));
        case TextTestKind::IsAnInt: {
            // Accepts whatever atom_value can read, so a constant or a variable holding a number
            // counts, not only digits.
            if (const auto* value = std::get_if<Tp2Expr::Value>(&n.operand->node))
                return atom_value(tp2_substitute_rounds(value->text, value->eval_count + 1),
                                  nullptr)
                    .has_value();
            // The operand has to be a value or an array element here; std::get throws for other
            // nodes. The name is built with record off, so that testing an element does not add
            // its keys to the array.
            const auto& ref = std::get<Tp2ArrayRef>(n.operand->node);
            auto it = variable_state().variables.find(element_name(ref, false));
            return it != variable_state().variables.end() &&
                   read_tp2_integer(it->second).has_value();
        }
        case TextTestKind::VariableIsSet: {
            std::string name;
            if (const auto* value = std::get_if<Tp2Expr::Value>(&n.operand->node))
                name = tp2_substitute_rounds(value->text, value->eval_count + 1);
            else
                name = element_name(std::get<Tp2ArrayRef>(n.operand->node), false);
            // Asks only whether the name is in the table, so a variable holding text counts as
            // set. The name is not stripped of surrounding percent signs as in atom_value.
            return variable_state().variables.contains(name);
        }
    }
    return 0;
}

int32_t ids_of_symbol(const Tp2Expr::IdsOfSymbol& n) {
    std::string file = eval_text(n.file);
    std::string symbol = eval_text(n.symbol);
    std::optional<std::string> bytes = resource_bytes(file + ".IDS");
    if (!bytes) {
        log_only("IDS file [%s] not found\n", file.c_str());
        return -1;
    }
    scripts::IdsTable table = scripts::parse_ids(ascii_upper(file), *bytes, false);
    const std::string upper = latin1_upper(symbol);
    // Symbols are compared without regard to case, and the first matching entry wins. -1 stands
    // for a missing file as well as an unknown symbol.
    for (const scripts::IdsEntry& entry : table.entries())
        if (latin1_upper(entry.name) == upper) return entry.number;
    return -1;
}

// The text of a talk-table entry, "" past the end of the table.
std::string entry_text(int32_t strref) {
    const resources::TlkTable& entries = eval_game().tlk.main_entries;
    if (strref < 0 || static_cast<size_t>(strref) >= entries.size()) return "";
    return std::string(entries.view(static_cast<size_t>(strref)).text);
}

std::string source_text(const StringSource& source) {
    if (const auto* index = std::get_if<dialogue::TlkIndex>(&source)) return entry_text(index->strref);
    // A translation may lead to another reference, so this recurses until it reaches a talk-table
    // index or a literal.
    if (const auto* ref = std::get_if<dialogue::TraRef>(&source))
        return source_text(dialogue::follow_translation(ref->value()));
    return std::get<dialogue::Literal>(source).value.text;
}

// The text a STATE_WHICH_SAYS source stands for; with a TRA file, the source names one of its
// numbers, looked up in that file alone.
std::string said_text(const Tp2Expr::StateWhichSays& n) {
    using namespace dialogue;
    if (!n.tra_file) return source_text(n.text);
    int32_t number = 0;
    if (const auto* ref = std::get_if<TraRef>(&n.text)) {
        number = ref->value();
    } else if (const auto* index = std::get_if<TlkIndex>(&n.text)) {
        number = index->strref;
    } else {
        // With a TRA file a literal is read as a number too, so the text "12" names entry 12 of
        // that file.
        const std::string& written = std::get<Literal>(n.text).value.text;
        std::optional<int32_t> value = read_tp2_integer(written);
        if (!value) throw Failure(format("STATE_WHICH_SAYS: [%s] is not a number", written.c_str()));
        number = *value;
    }
    std::string file = eval_text(*n.tra_file);
    const std::string directory = eval.language_directory ? eval.language_directory() : "";
    // Every "%s" in the path becomes the language directory. The search resumes after the inserted
    // text, otherwise a directory containing "%s" would be replaced without end.
    for (size_t at = file.find("%s"); at != std::string::npos; at = file.find("%s", at))
        file.replace(at, 2, directory), at += directory.size();
    push_translations();
    try {
        load_tra_file(file);
        // The text is resolved and copied while the file's translations are still in place. Both
        // this path and the catch block pop them, so the outer translations come back even after
        // an error.
        std::string text = source_text(follow_translation(number));
        pop_translations();
        return text;
    } catch (...) {
        pop_translations();
        throw;
    }
}

// Gives the index of the one state whose text equals the wanted text, -1 when there is none or the
// dialogue is not found, and -2 when several states match.
int32_t state_which_says(const Tp2Expr::StateWhichSays& n) {
    const std::string text = said_text(n);
    const std::string name = eval_text(n.dialogue);
    std::optional<std::string> bytes = resource_bytes(name + ".DLG");
    if (!bytes) return -1;
    dialogue::DlgFile dialogue = dialogue::unmarshal_dlg(ascii_upper(name), *bytes);
    const resources::TlkTable& entries = eval_game().tlk.main_entries;
    int32_t found = -1;
    for (size_t i = 0; i < dialogue.states.size(); ++i) {
        const auto* say = std::get_if<dialogue::TlkIndex>(&dialogue.states[i].say);
        // States without a usable strref are skipped. entry_text would turn an index out of range
        // into "", which would wrongly match an empty wanted text.
        if (!say || say->strref < 0 || static_cast<size_t>(say->strref) >= entries.size())
            continue;
        if (entry_text(say->strref) != text) continue;
        if (found >= 0) return -2;
        found = static_cast<int32_t>(i);
    }
    return found;
}

// Whether the text reads as a trigger or action list against the game's IDS tables. The texts
// it would add to the talk table are dropped: nothing is compiled for keeps.
int32_t valid_script(const Tp2Expr::ValidScript& n) {
    const std::string text = eval_text(n.text);
    const char* what = n.triggers ? "VALID_SCRIPT_TRIGGERS" : "VALID_SCRIPT_ACTIONS";
    // Marks the queue before parsing, so that both outcomes can drop exactly the strings the parse
    // added and leave earlier ones alone.
    const size_t queued = resources::mark_strings_to_add();
    bool pushed = false;
    ++output_state().screen_off;
    struct ScreenBack {
        // The destructor undoes the increment on every way out. It runs after the catch block, so
        // the failure message there is logged with the screen still off.
        ~ScreenBack() { --output_state().screen_off; }
    } screen_back;
    try {
        const scripts::ScriptGame script_game = scripts::script_game_of(eval_game());
        auto buffer = start_from_text(what, text);
        // pushed is set only once the context has been started, so a failure before that point
        // does not pop a context belonging to the caller.
        pushed = true;
        if (n.triggers)
            scripts::parse_baf_triggers(script_game, buffer);
        else
            scripts::parse_baf_actions(script_game, buffer);
        pop_context();
        resources::drop_strings_to_add_since(queued);
        return 1;
    } catch (const Failure& failure) {
        if (pushed) pop_context();
        resources::drop_strings_to_add_since(queued);
        log_only("%s ~%s~: %s\n", what, text.c_str(), failure.what());
        return 0;
    }
}

}  // namespace

// Reads an optional sign, an optional 0x, 0o or 0b prefix in either case, and digits up to the end
// of the text. Blanks, a lone sign, a bare "0x" and an empty text give nothing.
std::optional<int32_t> read_tp2_integer(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    char prefix = i + 1 < text.size() && text[i] == '0' ? ascii_lower(text[i + 1]) : 0;
    unsigned base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
    if (base != 10) i += 2;
    if (i >= text.size()) return std::nullopt;
    // The magnitude may use all 32 bits, so 4294967295 is accepted and reads as -1, as 0xFFFFFFFF
    // does.
    const uint64_t limit = 0xFFFFFFFFu;
    uint64_t value = 0;
    if (base == 10) {
        // Most numbers are decimal, and most names fail at their first character.
        for (; i < text.size(); ++i) {
            // The subtraction is unsigned, so characters below '0' wrap to large numbers and one
            // comparison rejects both sides.
            const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
            if (digit > 9) return std::nullopt;
            value = value * 10 + digit;
            // Checking after each digit keeps value small enough that the next multiplication
            // cannot overflow 64 bits.
            if (value > limit) return std::nullopt;
        }
    }
    // Does the work for the prefixed bases only; a decimal number has already been read to its
    // end.
    for (; i < text.size(); ++i) {
        unsigned digit = digit_value(text[i]);
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        if (value > limit) return std::nullopt;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    // Negates in unsigned arithmetic, which is defined for every value: 1 becomes 0xFFFFFFFF, that
    // is -1.
    if (negative) bits = ~bits + 1;
    return static_cast<int32_t>(bits);
}

int32_t eval_expr(const Tp2Expr& expr) {
    using E = Tp2Expr;
    return std::visit(
        Overloaded{
            [](const E::Value& n) { return eval_value(n.text, n.eval_count); },
            [](const E::Unary& n) { return apply_unary(n.op, eval_expr(*n.e)); },
            [](const E::Binary& n) -> int32_t {
                // And and Or are handled before apply_binary so that the right operand is skipped
                // once the left decides. The result is 0 or 1, not an operand's value.
                if (n.op == BinaryOp::And) return eval_expr(n.a()) != 0 && eval_expr(n.b()) != 0;
                if (n.op == BinaryOp::Or) return eval_expr(n.a()) != 0 || eval_expr(n.b()) != 0;
                // A statement of its own makes the left operand run first; C++ does not fix the
                // order of function arguments. StrCompare and Random do the same.
                const int64_t a = eval_expr(n.a());
                return apply_binary(n.op, a, eval_expr(n.b()));
            },
            [](const E::Conditional& n) {
                return eval_expr(*n.test) != 0 ? eval_expr(*n.then_expr) : eval_expr(*n.else_expr);
            },
            [](const E::StrCompare& n) {
                std::string a = eval_text(n.a());
                return apply_strop(n.op, a, eval_text(n.b()));
            },
            [](const E::ArrayRef& n) {
                const std::string name = element_name(n, false);
                const VariableTable& vars = variable_state().variables;
                auto it = vars.find(name);
                // An unset element is an error when a number is wanted, unlike in element_text,
                // which logs it and gives an empty string.
                if (it == vars.end()) conversion_error("$" + n.name.text, name);
                if (auto value = read_tp2_integer(it->second)) return *value;
                conversion_error(name, it->second);
            },
            [](const E::GameTest& n) { return game_test(n); },
            [](const E::FileTest& n) { return file_test(n); },
            [](const E::FileSize& n) -> int32_t {
                // The return type is spelled out because the comparison yields bool, and
                // std::visit needs the same type from every alternative.
                std::string name = eval_text(n.name);
                return file_size(name) == eval_expr(*n.size);
            },
            [](const E::ModIsInstalled& n) -> int32_t {
                // Without the callback no mod counts as installed, and the operands are not
                // evaluated.
                if (!eval.mod_is_installed) return 0;
                std::string file = eval_text(n.tp2_file);
                return eval.mod_is_installed(file, eval_text(n.component));
            },
            [](const E::BufferRead& n) { return buffer_read(n); },
            [](const E::Run& n) { return run_value(n); },
            [](const E::Index& n) { return index_of(n); },
            [](const E::TextTest& n) { return text_test(n); },
            [](const E::IdsOfSymbol& n) { return ids_of_symbol(n); },
            [](const E::ResolveStrRef& n) {
                if (!eval.resolve_str_ref)
                    throw Failure("cannot resolve string for RESOLVE_STR_REF");
                return eval.resolve_str_ref(n.text);
            },
            [](const E::Random& n) {
                int32_t low = eval_expr(*n.low);
                int32_t high = eval_expr(*n.high);
                // Bounds given in the wrong order are swapped, so the generator gets the lower one
                // first.
                if (high < low) std::swap(low, high);
                if (!eval.random) throw Failure("RANDOM needs the installer's generator");
                return eval.random(low, high);
            },
            [](const E::StateWhichSays& n) { return state_which_says(n); },
            [](const E::ValidScript& n) { return valid_script(n); },
        },
        expr.node);
}

// For text that has already been substituted: it does no rounds of its own and gives nothing
// instead of raising a conversion error.
std::optional<int32_t> quiet_value(const std::string& substituted) {
    return atom_value(substituted, nullptr);
}

std::string eval_text(const Tp2Text& text) {
    return tp2_substitute_rounds(text.text, text.eval_count + 1);
}

std::string eval_text(const Tp2Expr& expr) {
    // A plain value stays text and is not turned into a number, so "010" remains "010".
    // Expressions other than values and array elements are computed and written in decimal.
    if (const auto* value = std::get_if<Tp2Expr::Value>(&expr.node))
        return tp2_substitute_rounds(value->text, value->eval_count + 1);
    if (const auto* ref = std::get_if<Tp2ArrayRef>(&expr.node)) return element_text(*ref);
    return std::to_string(eval_expr(expr));
}

std::string element_text(const Tp2ArrayRef& ref) {
    const std::string name = element_name(ref, false);
    const VariableTable& vars = variable_state().variables;
    auto it = vars.find(name);
    if (it != vars.end()) return it->second;
    log_only("unset array element [%s]\n", name.c_str());
    return {};
}

std::string target_name(const Tp2Text& name) {
    // Automatic evaluation adds one round. Unlike for values, an eval_count of 0 can mean no
    // substitution at all, since the text names a variable to use.
    const int rounds = name.eval_count + (eval.auto_eval_strings ? 1 : 0);
    if (rounds > 0) return tp2_substitute_rounds(name.text, rounds);
    const std::string& t = name.text;
    // Strips one enclosing pair of percent signs when there are no others inside: "%a%" becomes
    // "a", but "%a%_%b%" is left as written.
    if (t.size() > 2 && t.front() == '%' && t.back() == '%' &&
        t.find('%', 1) == t.size() - 1)
        return t.substr(1, t.size() - 2);
    return t;
}

namespace {

std::string element_name(const Tp2Text& name, const std::vector<Tp2Text>& written_keys,
                         bool record) {
    const std::string array = target_name(name);
    std::vector<std::string> keys;
    keys.reserve(written_keys.size());
    for (const Tp2Text& key : written_keys) keys.push_back(eval_text(key));
    // Writers pass record as true so that the array learns the keys; readers pass false, so that
    // looking up an element leaves the array unchanged.
    if (record) array_add_keys(array, keys);
    return array_element_name(array, keys);
}

}  // namespace

std::string element_name(const Tp2ArrayRef& ref, bool record) {
    return element_name(ref.name, ref.keys, record);
}

std::string target_variable(const Tp2Target& target) {
    if (!target.is_element) return target_name(target.name);
    // A target is about to be assigned, so its keys are recorded with the array.
    return element_name(target.name, target.keys, true);
}

void log_progress(const std::string& text) {
    // The text is passed through "%s" because it may contain percent signs, which must not be
    // taken as format directives.
    if (eval.silent)
        log_only("%s", text.c_str());
    else
        log_and_print("%s", text.c_str());
}

// Goes back to the defaults in one assignment, dropping the buffer pointer and the callbacks too,
// so it must not run while a PatchScope is open.
void EvalState::reset() {
    *this = EvalState();
}

EvalState& eval_state() {
    return eval;
}

// The members save the outer buffer and size before the body replaces them, which lets patches
// nest. The string is not copied and must outlive the scope.
PatchScope::PatchScope(std::string& buffer, int64_t source_size)
    : buffer_(eval.buffer), source_size_(eval.source_size) {
    eval.buffer = &buffer;
    eval.source_size = source_size;
}

// Puts back what the constructor saved, also when an exception leaves the patch. Nested scopes
// have to end in reverse order for this to hold.
PatchScope::~PatchScope() {
    eval.buffer = buffer_;
    eval.source_size = source_size_;
}

// A game set in the state takes precedence; otherwise the current game is used.
resources::GameContext& eval_game() {
    return eval.game ? *eval.game : resources::current_game();
}

}  // namespace mirel::installer
