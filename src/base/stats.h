// Named sections of processor time, gathered into a tree and reported at the end of a run.
#pragma once

#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {
class Channel;
}

namespace mirel::stats {

struct TimingNode {
    std::string name;
    double seconds = 0;
    std::vector<std::unique_ptr<TimingNode>> children;
};

struct TimingState {
    TimingNode root{"TOTAL", 0, {}};
    std::vector<TimingNode*> open;  // innermost last; starts with the root
    TimingState() { open.push_back(&root); }
    void reset();
};
TimingState& timing_state();

// Enters the child named label of the innermost running section (created at the end when absent).
TimingNode* enter(std::string_view label);
// Leaves it, adding the time when `completed`.
void leave(TimingNode* node, double started, bool completed);
double now();

// Runs f under the label and returns its result; a failure is passed on without recording time.
// The label is a view, so that a literal costs no string: some sections run once per string.
template <typename F>
auto time(std::string_view label, F&& f) -> decltype(f()) {
    TimingNode* node = enter(label);
    double started = now();
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            leave(node, started, true);
        } else {
            auto result = f();
            leave(node, started, true);
            return result;
        }
    } catch (...) {
        leave(node, started, false);
        throw;
    }
}

// Writes header and one line per node, depth first, children by decreasing time.
void report(Channel& channel, const std::string& header);

}  // namespace mirel::stats
