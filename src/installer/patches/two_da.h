// The game's 2DA tables as the installer reads and rewrites them: plain text whose lines are
// separated by line feeds (runs of them, so empty lines vanish) and whose words are separated by
// runs of blanks and tabs. A carriage return before a line feed stays part of the line's last
// word, so a table with CR LF line ends keeps them where its lines are written back whole.
//
// A table as the games ship it:
//   2DA V1.0          signature
//   ****              default value
//   A  B  C           column names
//   ROW0 1  2  3      rows: a row name, then one value per column
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

// The lines of a text split at runs of line feeds; empty lines are dropped.
std::vector<std::string_view> split_2da_lines(std::string_view text);
// The words of a line split at runs of blanks and tabs; empty words are dropped.
std::vector<std::string> split_words(std::string_view line);

// The content of the game resource "NAME.EXT" (upper-cased, split at the last dot), read
// through the game's resource lookup (override first). An allowed-missing one reads as "".
std::string load_game_resource(resources::GameContext& game, const std::string& file);

// The number of words on the sixth line of the table, minus 1: its number of columns, counted
// on a row. Fails after "ERROR: cannot find col numbers in %s".
int32_t column_count(resources::GameContext& game, const std::string& resource);
// One more than the number that begins the last line starting with a digit. Fails after
// "ERROR: cannot find line numbers in %s".
int32_t next_row_number(resources::GameContext& game, const std::string& resource);
// The same on a text already read (resource names the table in the message).
int32_t next_row_number_of(std::string_view text, const std::string& resource);

// APPEND's new content: content with one line feed after it and every run of line feeds reduced
// to one, then row and a line feed (in content's own memory when there is no run to reduce).
std::string append_row(std::string content, std::string_view row);
// The same change made to content in place. plain says that content has no run of line feeds
// (false: not known), and is set to say so of the new content.
void append_row_in_place(std::string& content, std::string_view row, bool& plain);
// APPEND_COL's new content: each line, a blank, the value of the same position, a line feed.
// The caller checks that lines and values are equally many.
std::string append_column(const std::vector<std::string_view>& lines,
                          const std::vector<std::string>& values);
// SetCol's new content: each line's words padded to 20 characters, the word at `column` replaced
// by the line's value (or the value added after the last word when the line is shorter).
std::string set_column(const std::vector<std::string_view>& lines,
                       const std::vector<std::string>& values, int32_t column);

// A table split into lines of words once and kept across consecutive SET_2DA_ENTRY patches, so
// that each patch changes one word instead of splitting and writing the whole table again. After
// every patch it holds exactly the words that splitting the text of that patch would give. The
// words are views: the text it was made from and every value set must outlive it.
class SplitTable {
  public:
    explicit SplitTable(std::string_view text);
    // set_2da_entry below, on the table.
    void set_entry(int32_t row, int32_t column, int32_t required_columns, std::string_view value);
    // The table as the last set_entry wrote it.
    std::string text() const;

  private:
    void split(std::string_view text);
    std::string render(size_t width) const;
    size_t line_words(size_t line) const { return starts_[line + 1] - starts_[line]; }
    void count_length(size_t length);
    void uncount_length(size_t length);

    std::vector<std::string_view> words_;  // every line's words, line after line
    std::vector<size_t> starts_;           // where each line's words begin, then words_.size()
    // How many words have each length: short ones by index, the rest by length.
    std::vector<uint32_t> short_lengths_;
    std::map<size_t, size_t> long_lengths_;
    size_t longest_short_ = 0;            // the longest short length that has words (or 0)
    std::vector<size_t> qualifying_;      // the lines with at least qualifying_for_ words
    int64_t qualifying_for_ = -1;         // -1: not known
    size_t width_ = 0;                    // the field width of the last text
    bool blank_lines_ = false;            // some lines have no words
    bool written_ = false;                // the words are those of a text not split since
    std::unique_ptr<std::string> text_;   // the last text, when it had to be split again
    bool text_is_last_ = false;
};

// The SET_2DA_ENTRY patch with its numbers evaluated: among the lines with at least
// required_columns words, the one at index row gets value at index column; every line is then
// written with its words padded to one width, each followed by a tab. Fails with
// "Cannot Set 2DA Entry" when there is no such line or the line has no word at column.
std::string set_2da_entry(std::string_view buffer, int32_t row, int32_t column,
                          int32_t required_columns, const std::string& value);
// The patch as written: row, column and required columns are evaluated first.
std::string set_2da_entry(std::string_view buffer, const Tp2Patch::Set2daEntry& patch);
void set_2da_entry(SplitTable& table, const Tp2Patch::Set2daEntry& patch);

}  // namespace mirel::installer
