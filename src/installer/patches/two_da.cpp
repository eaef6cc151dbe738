#include "installer/patches/two_da.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/numbers.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/language/tp2_eval.h"

namespace mirel::installer {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// word left-justified in a field of width characters; a longer word is kept whole.
void put_padded(std::string& out, std::string_view word, size_t width) {
    out += word;
    if (word.size() < width) out.append(width - word.size(), ' ');
}

}  // namespace

std::vector<std::string_view> split_2da_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        size_t start = pos;
        while (pos < line.size() && !is_blank(line[pos])) ++pos;
        if (pos > start) words.emplace_back(line.substr(start, pos - start));
    }
    return words;
}

std::string load_game_resource(resources::GameContext& game, const std::string& file) {
    std::string upper = ascii_upper(file);
    size_t dot = upper.find_last_of('.');
    std::string name = dot == std::string::npos ? upper : upper.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : upper.substr(dot + 1);
    return resources::load_resource(game, true, name, ext).bytes;
}

int32_t column_count(resources::GameContext& game, const std::string& resource) {
    try {
        std::string text = load_game_resource(game, resource);
        std::vector<std::string_view> lines = split_2da_lines(text);
        if (lines.size() < 6)
            throw Failure(
                format("[%s] has only %d lines", resource.c_str(), static_cast<int>(lines.size())));
        return static_cast<int32_t>(split_words(lines[5]).size()) - 1;
    } catch (const Failure&) {
        log_and_print("ERROR: cannot find col numbers in %s\n", resource.c_str());
        throw;
    }
}

int32_t next_row_number_of(std::string_view text, const std::string& resource) {
    try {
        std::optional<size_t> found;
        for (size_t i = text.size(); i-- > 1;)
            if (text[i - 1] == '\n' && text[i] >= '0' && text[i] <= '9') {
                found = i;
                break;
            }
        if (!found) throw Failure("no line starts with a number");
        size_t end = *found;
        while (end < text.size() && !is_blank(text[end]) && text[end] != '\n') ++end;
        std::string_view word = text.substr(*found, end - *found);
        // A table with CR LF line ends may have a row of one word.
        if (!word.empty() && word.back() == '\r') word.remove_suffix(1);
        std::optional<int64_t> value = parse_integer(word);
        if (!value || *value < std::numeric_limits<int32_t>::min() ||
            *value >= std::numeric_limits<int32_t>::max())
            throw Failure("[" + std::string(word) + "] is not a row number");
        return static_cast<int32_t>(*value + 1);
    } catch (const Failure&) {
        log_and_print("ERROR: cannot find line numbers in %s\n", resource.c_str());
        throw;
    }
}

int32_t next_row_number(resources::GameContext& game, const std::string& resource) {
    std::string text;
    try {
        text = load_game_resource(game, resource);
    } catch (const Failure&) {
        log_and_print("ERROR: cannot find line numbers in %s\n", resource.c_str());
        throw;
    }
    return next_row_number_of(text, resource);
}

namespace {
// APPEND scans the whole table each time: 64 bytes at a time where the processor allows.
bool has_run_of_line_feeds(std::string_view text) {
    const char* p = text.data();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    auto line_feeds = [&](size_t at) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))));
    };
    uint64_t before = 0;  // whether the byte before the block is a line feed
    for (; i + 64 <= text.size(); i += 64) {
        uint64_t at = line_feeds(i) | line_feeds(i + 16) << 16 | line_feeds(i + 32) << 32 |
                      line_feeds(i + 48) << 48;
        if (at & ((at << 1) | before)) return true;
        before = at >> 63;
    }
    if (i > 0) --i;
#endif
    for (; i + 1 < text.size(); ++i)
        if (p[i] == '\n' && p[i + 1] == '\n') return true;
    return false;
}
}  // namespace

namespace {
// content with every run of line feeds reduced to one (a leading run too), then row and a line
// feed: copied a line at a time, each line with the one line feed that ends it.
std::string reduced_with_row(std::string_view content, std::string_view row) {
    std::string out;
    out.reserve(content.size() + row.size() + 2);
    size_t pos = 0;
    if (!content.empty() && content[0] == '\n') {
        out += '\n';
        pos = content.find_first_not_of('\n');
    }
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) {
            out.append(content.substr(pos));
            break;
        }
        out.append(content.substr(pos, end + 1 - pos));
        pos = content.find_first_not_of('\n', end);
    }
    if (out.empty() || out.back() != '\n') out += '\n';
    out += row;
    out += '\n';
    return out;
}
}  // namespace

std::string append_row(std::string content, std::string_view row) {
    if (has_run_of_line_feeds(content)) return reduced_with_row(content, row);
    // Nothing to drop: every byte stays where it is.
    if (content.empty() || content.back() != '\n') content += '\n';
    content += row;
    content += '\n';
    return content;
}

void append_row_in_place(std::string& content, std::string_view row, bool& plain) {
    // Either way the table is whole should the memory run out: the new one is made beside it,
    // or the room is made before the first byte is added.
    if (!plain && has_run_of_line_feeds(content)) {
        content = reduced_with_row(content, row);
        return;
    }
    content.reserve(content.size() + row.size() + 2);
    if (content.empty() || content.back() != '\n') content += '\n';
    // The line feed before the row: a run can only start there or in the row.
    size_t start = content.size() - 1;
    content += row;
    content += '\n';
    plain = !has_run_of_line_feeds(std::string_view(content).substr(start));
}

std::string append_column(const std::vector<std::string_view>& lines,
                          const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < lines.size() && i < values.size(); ++i) {
        out += lines[i];
        out += ' ';
        out += values[i];
        out += '\n';
    }
    return out;
}

std::string set_column(const std::vector<std::string_view>& lines,
                       const std::vector<std::string>& values, int32_t column) {
    constexpr size_t kWidth = 20;
    std::string out;
    for (size_t i = 0; i < lines.size() && i < values.size(); ++i) {
        std::vector<std::string> words = split_words(lines[i]);
        bool placed = false;
        for (size_t w = 0; w < words.size(); ++w) {
            bool replaced = column >= 0 && w == static_cast<size_t>(column);
            put_padded(out, replaced ? values[i] : words[w], kWidth);
            placed = placed || replaced;
        }
        if (!placed) put_padded(out, values[i], kWidth);
        out += '\n';
    }
    return out;
}

SplitTable::SplitTable(std::string_view text) {
    split(text);
}

namespace {
// Longer words are rare: they are counted in a map, so that one long word costs no large array.
constexpr size_t kShortLength = 256;
}  // namespace

void SplitTable::count_length(size_t length) {
    if (length >= kShortLength) {
        ++long_lengths_[length];
        return;
    }
    ++short_lengths_[length];
    longest_short_ = std::max(longest_short_, length);
}

void SplitTable::uncount_length(size_t length) {
    if (length >= kShortLength) {
        if (--long_lengths_[length] == 0) long_lengths_.erase(length);
        return;
    }
    if (--short_lengths_[length] == 0 && length == longest_short_)
        while (longest_short_ > 0 && short_lengths_[longest_short_] == 0) --longest_short_;
}

void SplitTable::split(std::string_view text) {
    words_.clear();
    starts_.clear();
    short_lengths_.assign(kShortLength, 0);
    long_lengths_.clear();
    longest_short_ = 0;
    qualifying_for_ = -1;
    blank_lines_ = false;
    words_.reserve(text.size() / 8);
    const char* const p = text.data();
    const size_t n = text.size();
    size_t word_start = 0, line_begin = 0;
    bool in_word = false, line_open = false;
    auto start_word = [&](size_t at) {
        if (!line_open) starts_.push_back(words_.size());
        line_open = in_word = true;
        word_start = at;
    };
    auto end_word = [&](size_t at) {
        words_.emplace_back(p + word_start, at - word_start);
        count_length(at - word_start);
        in_word = false;
    };
    // A line of blanks only is a line without words; an empty one is dropped, as
    // split_2da_lines drops it.
    auto end_line = [&](size_t at) {
        if (!line_open && at > line_begin) {
            starts_.push_back(words_.size());
            blank_lines_ = true;
        }
        line_open = false;
        line_begin = at + 1;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // 64 bytes at a time: the words' first and last bytes and the line feeds come from masks of
    // the blanks and line feeds, and only those bytes are looked at one by one.
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n');
    uint64_t before = 1;  // whether the byte before the block separates words (the start does)
    for (; i + 64 <= n; i += 64) {
        uint64_t separators = 0, feeds = 0;
        for (int k = 0; k < 4; ++k) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            __m128i feed = _mm_cmpeq_epi8(bytes, lf);
            __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, tab));
            separators |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_or_si128(blank, feed)))) << (16 * k);
            feeds |= uint64_t(uint16_t(_mm_movemask_epi8(feed))) << (16 * k);
        }
        uint64_t after_separator = (separators << 1) | before;
        uint64_t starts = ~separators & after_separator;
        uint64_t ends = separators & ~after_separator;
        before = separators >> 63;
        for (uint64_t events = starts | ends | feeds; events; events &= events - 1) {
            unsigned at = static_cast<unsigned>(__builtin_ctzll(events));
            uint64_t bit = uint64_t(1) << at;
            if (ends & bit) end_word(i + at);
            if (feeds & bit) end_line(i + at);
            if (starts & bit) start_word(i + at);
        }
    }
#endif
    for (; i < n; ++i) {
        bool separates = is_blank(p[i]) || p[i] == '\n';
        if (separates && in_word) end_word(i);
        if (p[i] == '\n') end_line(i);
        if (!separates && !in_word) start_word(i);
    }
    if (in_word) end_word(n);
    end_line(n);
    starts_.push_back(words_.size());
}

void SplitTable::set_entry(int32_t row, int32_t column, int32_t required_columns,
                           std::string_view value) {
    if (written_ && blank_lines_) {
        // Lines without words were written as empty lines, which a split drops.
        starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
        blank_lines_ = false;
        qualifying_for_ = -1;
    }
    size_t longest = long_lengths_.empty() ? longest_short_ : long_lengths_.rbegin()->first;
    size_t width = std::max(value.size(), longest);

    // The lines that count as rows stay the same while no word is added or taken away.
    if (qualifying_for_ != required_columns) {
        qualifying_.clear();
        for (size_t line = 0; line + 1 < starts_.size(); ++line)
            if (static_cast<int64_t>(line_words(line)) >= required_columns)
                qualifying_.push_back(line);
        qualifying_for_ = required_columns;
    }
    if (row < 0 || static_cast<size_t>(row) >= qualifying_.size()) {
        log_and_print("ERROR: Cannot find %d rows with at least %d columns.", row,
                      required_columns);
        throw Failure("Cannot Set 2DA Entry");
    }
    size_t line = qualifying_[static_cast<size_t>(row)];
    // The row exists but is too short: writing past its end would shift the value into a
    // column other than the one asked for.
    if (column < 0 || static_cast<size_t>(column) >= line_words(line)) {
        log_and_print("ERROR: Row %d has %d columns, cannot set column %d.\n", row,
                      static_cast<int>(line_words(line)), column);
        throw Failure("Cannot Set 2DA Entry");
    }
    std::string_view& word = words_[starts_[line] + static_cast<size_t>(column)];
    uncount_length(word.size());
    word = value;
    count_length(value.size());
    width_ = width;
    written_ = true;
    text_is_last_ = value.empty() || value.find_first_of(" \t\n") != std::string_view::npos;
    if (text_is_last_) {
        // The written table splits into other words or lines than these.
        auto text = std::make_unique<std::string>(render(width_));
        split(*text);
        text_ = std::move(text);
        written_ = false;
    }
}

std::string SplitTable::render(size_t width) const {
    size_t size = starts_.size() - 1;
    for (std::string_view word : words_) size += std::max(word.size(), width) + 1;
    std::string out(size, ' ');
    char* to = out.data();
    for (size_t line = 0; line + 1 < starts_.size(); ++line) {
        for (size_t w = starts_[line]; w < starts_[line + 1]; ++w) {
            // Each word left-justified in its field (the blanks are there), then a tab.
            std::memcpy(to, words_[w].data(), words_[w].size());
            to += std::max(words_[w].size(), width);
            *to++ = '\t';
        }
        *to++ = '\n';
    }
    return out;
}

std::string SplitTable::text() const {
    return text_is_last_ ? *text_ : render(width_);
}

std::string set_2da_entry(std::string_view buffer, int32_t row, int32_t column,
                          int32_t required_columns, const std::string& value) {
    SplitTable table(buffer);
    table.set_entry(row, column, required_columns, value);
    return table.text();
}

void set_2da_entry(SplitTable& table, const Tp2Patch::Set2daEntry& patch) {
    int32_t row = eval_expr(patch.row);
    int32_t column = eval_expr(patch.column);
    int32_t required = eval_expr(patch.required_columns);
    table.set_entry(row, column, required, patch.value);
}

std::string set_2da_entry(std::string_view buffer, const Tp2Patch::Set2daEntry& patch) {
    SplitTable table(buffer);
    set_2da_entry(table, patch);
    return table.text();
}

}  // namespace mirel::installer
