// The TP2 files a program run has parsed, kept with the text each was parsed from: taking a
// component off (an uninstall, a reinstall) reads its TP2 file again, and a text that is still
// the same gets the tree it gave before instead of a second parse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer/language/tp2_ast.h"

namespace mirel::installer {

// Parses a TP2 file as parse_tp2_file does, with the same messages and failures; a text parsed
// before gets the tree kept from then, when that parse did nothing but make the tree (it stored
// no inline file, set no forced string and wrote no message of its own).
std::shared_ptr<const Tp2File> parse_tp2_kept(const std::string& file);

struct KeptTp2State {
    struct Kept {
        std::string text;
        std::shared_ptr<const Tp2File> tree;
    };
    std::vector<Kept> files;  // the most recent last
    void reset() { files.clear(); }
};
KeptTp2State& kept_tp2_state();

}  // namespace mirel::installer
