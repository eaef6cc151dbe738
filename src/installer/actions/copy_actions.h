// The actions that take files from the mod or from the game, patch them in memory and write them
// into the game: COPY, COPY_EXISTING, COPY_EXISTING_REGEXP, COPY_RANDOM, and RANDOM_SEED for the
// generator behind COPY_RANDOM. Files are written through open_for_writing, so the current
// component's UNINSTALL list and backup see them (except COPY + , which writes without either).
// A failure (missing source, failing patch, unwritable target) passes on after its ERROR line so
// that the component can be rolled back; a copy condition that does not hold is no failure.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

struct CopyState {
    // COPY_RANDOM's generator; the same seed gives the same permutations on every platform.
    std::mt19937 generator{0};
    void reset();
};
CopyState& copy_state();

// COPY, COPY_EXISTING and COPY_EXISTING_REGEXP.
void run_copy(resources::GameContext& game, const CopySpec& copy_spec);
// COPY_RANDOM: the resources' contents, patched, written to "override/" under each other's names
// in a random order.
void run_copy_random(resources::GameContext& game, const Tp2Action::CopyRandom& action);
// RANDOM_SEED.
void random_seed(int32_t seed);

// Runs a Copy, CopyRandom or RandomSeed action and returns true; returns false, doing nothing,
// for any other action.
bool run_copy_action(resources::GameContext& game, const Tp2Action& action);

// Whether a condition lets the file (its buffer as loaded) be copied; a veto is logged.
bool check_condition(const std::string& source, const std::string& destination,
                     const std::string& buffer, const CopyCondition& condition);

}  // namespace mirel::installer
