// The steps of the run order that work on the loaded game: the game context itself, the talk
// table tools, the BIFF tools, translations, and the commit and output of the talk tables.
#pragma once

#include "cli/run_options.h"

namespace mirel {

void make_game_context(DriverState& s);   // step 1
void make_talk_table(DriverState& s);     // step 4, --make-tlk
void talk_table_to_tra(DriverState& s);   // step 5, --traify-tlk
void display_strings(DriverState& s);     // step 13, --string
void find_strings(DriverState& s);        // step 14, --strfind
void list_biffs(DriverState& s);          // step 15
void list_files(DriverState& s);          // step 16
void list_biff_contents(DriverState& s);  // step 17, --biff
void search_biffs(DriverState& s);        // step 18
void extract_resources(DriverState& s);   // step 19, --biff-get
void make_biff(DriverState& s);           // step 20
void append_strings(DriverState& s);      // step 21, --strapp
void load_translations(DriverState& s);   // step 24, --transin
void test_translations(DriverState& s);   // step 25, --testtrans
bool has_strings_to_add(const DriverState& s);
void commit_strings(DriverState& s);     // step 34
void merge_talk_tables(DriverState& s);  // step 35, --tlkmerge
bool main_table_to_write(const DriverState& s);
void write_main_table(DriverState& s);  // step 36, --tlkout
bool female_table_to_write(const DriverState& s);
void write_female_table(DriverState& s);  // step 37, --ftlkout

}  // namespace mirel
