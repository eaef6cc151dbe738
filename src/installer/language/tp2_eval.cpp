#include "installer/language/tp2_eval.h"

#include <openssl/evp.h>

#include <string>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/language/tp2_variables.h"

namespace mirel::installer {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// 16 and above for a character that is no digit in any base.
unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    char lower = ascii_lower(c);
    if (lower >= 'a' && lower <= 'f') return static_cast<unsigned>(lower - 'a' + 10);
    return 16;
}

int32_t wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int32_t eval_value(const std::string& text) {
    std::string substituted = tp2_substitute(text);
    if (auto value = read_tp2_integer(substituted)) return *value;
    log_and_print("ERROR: cannot convert ~%s~ (or ~%s~) to an integer\n", text.c_str(),
                  substituted.c_str());
    throw Failure(
        format("cannot convert ~%s~ (or ~%s~) to an integer", text.c_str(), substituted.c_str()));
}

constexpr char kHex[] = "0123456789abcdef";

// libcrypto is loaded when the first checksum is asked for, not by every run.
std::string md5_hex(const std::string& bytes) {
    static decltype(&EVP_Digest) digest_of = nullptr;
    static decltype(&EVP_md5) md5 = nullptr;
    if (!digest_of || !md5) {
        std::string error;
        digest_of = reinterpret_cast<decltype(&EVP_Digest)>(
            platform::library_function(MIREL_LIBCRYPTO, "EVP_Digest", &error));
        md5 = reinterpret_cast<decltype(&EVP_md5)>(
            platform::library_function(MIREL_LIBCRYPTO, "EVP_md5", &error));
        if (!digest_of || !md5)
            throw Failure(format("cannot compute an MD5 checksum: %s", error.c_str()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!digest_of(bytes.data(), bytes.size(), digest, &length, md5(), nullptr))
        throw Failure("cannot compute an MD5 checksum");
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

bool file_has_md5(const std::string& file, const std::string& expected) {
    if (file_size(file) <= 0) {
        log_only("WARNING: File [%s] not found for MD5 checksum.\n", file.c_str());
        return false;
    }
    std::string digest = md5_hex(load_file(file));
    log_only("File [%s] has MD5 checksum [%s]\n", file.c_str(), digest.c_str());
    return ascii_lower(expected) == digest;
}

bool exists_in_game(resources::GameContext& game, const std::string& resource) {
    size_t dot = resource.rfind('.');
    std::string name = dot == std::string::npos ? resource : resource.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : resource.substr(dot + 1);
    resources::game_settings().quiet_next_lookup = true;
    try {
        // A name on the allow-missing list comes back as an empty stand-in; it is still not in
        // the game.
        return load_resource(game, true, name, ext).source != "(resource not found)";
    } catch (const Failure&) {
        return false;
    }
}

bool file_contains(const std::string& file, const std::string& pattern) {
    std::string content = load_file(file);
    return Regex::compile(pattern, true).search(content).has_value();
}

}  // namespace

std::optional<int32_t> read_tp2_integer(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    char prefix = i + 1 < text.size() && text[i] == '0' ? ascii_lower(text[i + 1]) : 0;
    unsigned base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
    if (base != 10) i += 2;
    if (i >= text.size()) return std::nullopt;
    const uint64_t limit = base == 10 ? 2147483647u + (negative ? 1u : 0u) : 0xFFFFFFFFu;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        unsigned digit = digit_value(text[i]);
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        if (value > limit) return std::nullopt;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) bits = ~bits + 1;
    return static_cast<int32_t>(bits);
}

int32_t eval_expr(const Tp2Expr& expr) {
    using E = Tp2Expr;
    auto both = [](const Box<Tp2Expr>& a, const Box<Tp2Expr>& b) {
        int64_t left = eval_expr(*a);
        return std::pair<int64_t, int64_t>(left, eval_expr(*b));
    };
    return std::visit(
        Overloaded{
            [](const E::Value& n) { return eval_value(n.text); },
            [](const E::Not& n) -> int32_t { return eval_expr(*n.e) == 0; },
            [&](const E::Add& n) {
                auto [a, b] = both(n.a, n.b);
                return wrap(a + b);
            },
            [&](const E::Sub& n) {
                auto [a, b] = both(n.a, n.b);
                return wrap(a - b);
            },
            [&](const E::Mul& n) {
                auto [a, b] = both(n.a, n.b);
                return wrap(a * b);
            },
            // -2147483648 / -1 wraps around to -2147483648.
            [&](const E::Div& n) {
                auto [a, b] = both(n.a, n.b);
                return b == 0 ? 0 : wrap(a / b);
            },
            [&](const E::Equal& n) -> int32_t {
                auto [a, b] = both(n.a, n.b);
                return a == b;
            },
            [&](const E::Greater& n) -> int32_t {
                auto [a, b] = both(n.a, n.b);
                return a > b;
            },
            [&](const E::GreaterEq& n) -> int32_t {
                auto [a, b] = both(n.a, n.b);
                return a >= b;
            },
            [&](const E::Less& n) -> int32_t {
                auto [a, b] = both(n.a, n.b);
                return a < b;
            },
            [&](const E::LessEq& n) -> int32_t {
                auto [a, b] = both(n.a, n.b);
                return a <= b;
            },
            [](const E::And& n) -> int32_t { return eval_expr(*n.a) != 0 && eval_expr(*n.b) != 0; },
            [](const E::Or& n) -> int32_t { return eval_expr(*n.a) != 0 || eval_expr(*n.b) != 0; },
            [](const E::Conditional& n) {
                return eval_expr(*n.test) != 0 ? eval_expr(*n.then_expr) : eval_expr(*n.else_expr);
            },
        },
        expr.node);
}

bool eval_predicate(resources::GameContext& game, const Tp2Predicate& predicate) {
    using P = Tp2Predicate;
    return std::visit(
        Overloaded{
            [&](const P::And& n) {
                return eval_predicate(game, *n.a) && eval_predicate(game, *n.b);
            },
            [&](const P::Or& n) {
                return eval_predicate(game, *n.a) || eval_predicate(game, *n.b);
            },
            [&](const P::Not& n) { return !eval_predicate(game, *n.a); },
            [](const P::FileMd5& n) { return file_has_md5(n.file, n.digest); },
            [](const P::FileExists& n) { return file_size(n.file) > 0; },
            [&](const P::FileExistsInGame& n) { return exists_in_game(game, n.resource); },
            [](const P::FileSize& n) { return file_size(n.file) == n.size; },
            [](const P::FileContains& n) { return file_contains(n.file, n.pattern); },
        },
        predicate.node);
}

}  // namespace mirel::installer
