#include "base/stats.h"

#include <algorithm>
#include <chrono>

#include "base/channel.h"
#include "base/platform.h"

namespace mirel::stats {

namespace {
TimingState state;

void sort_and_print(Channel& channel, TimingNode& node, int depth) {
    std::string name(static_cast<size_t>(depth) * 2, ' ');
    name += node.name;
    channel.printf("%-30s          %6.3f s\n", name.c_str(), node.seconds);
    std::stable_sort(node.children.begin(), node.children.end(),
                     [](const auto& a, const auto& b) { return a->seconds > b->seconds; });
    for (auto& child : node.children) sort_and_print(channel, *child, depth + 1);
}
}  // namespace

void TimingState::reset() {
    root.seconds = 0;
    root.children.clear();
    open.assign(1, &root);
}

TimingState& timing_state() { return state; }

// Reading the processor time is a system call that costs about a microsecond and a half, more
// than many timed sections take (one per string of a dialogue, one per file copied), so it is
// read again only once 2 milliseconds have passed on the monotonic clock, which costs a few
// nanoseconds: the report is read for the sections of a whole run, not for single files. A
// section shorter than that then counts the time since the last reading when it falls on a new
// one, as a sampling profiler would, and the nested figures still add up.
double now() {
    static std::chrono::steady_clock::time_point read_at;
    static double user_time = 0;
    auto t = std::chrono::steady_clock::now();
    if (t - read_at >= std::chrono::milliseconds(2)) {
        user_time = platform::user_cpu_time();
        read_at = t;
    }
    return user_time;
}

TimingNode* enter(std::string_view label) {
    TimingNode* parent = state.open.back();
    TimingNode* node = nullptr;
    for (auto& child : parent->children)
        if (child->name == label) node = child.get();
    if (!node) {
        parent->children.push_back(std::make_unique<TimingNode>());
        node = parent->children.back().get();
        node->name = label;
    }
    state.open.push_back(node);
    return node;
}

void leave(TimingNode* node, double started, bool completed) {
    if (completed) node->seconds += now() - started;
    if (!state.open.empty() && state.open.back() == node) state.open.pop_back();
}

void report(Channel& channel, const std::string& header) {
    state.root.seconds = 0;
    for (auto& child : state.root.children) state.root.seconds += child->seconds;
    channel.write(header);
    sort_and_print(channel, state.root, 0);
}

}  // namespace mirel::stats
