/*
 * Turns a description of a dialogue into file bytes in a single pass. The table positions follow
 * from the counts, then the text pool is filled, and only then are the header, the records and the
 * text tables written, because those tables need the pool's final offsets. Indexes are written as
 * given, so a test can also describe a dialogue that points outside its tables.
 */
#include "support/dlg_files.h"

#include <stdexcept>

namespace mirel::testing {

uint32_t get32(const std::string& bytes, size_t offset) {
    if (offset + 4 > bytes.size()) throw std::out_of_range("get32 outside the bytes");
    uint32_t v = 0;
    // Starts at the highest byte. The cast keeps a byte of 0x80 or more from being widened as a
    // negative number, which would set all the bits above it.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

void set32(std::string& bytes, size_t offset, uint32_t value) {
    if (offset + 4 > bytes.size()) throw std::out_of_range("set32 outside the bytes");
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

namespace {

void add32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

struct Table {
    const std::vector<std::string>* texts;
    std::vector<uint32_t> offsets;
    std::vector<bool> placed;
};

}  // namespace

std::string build_dlg(const DlgBytes& d) {
    size_t transitions = 0;
    for (const auto& s : d.states) transitions += s.transitions.size();
    // The signature's 8 bytes and eleven fields of 4 make 52. With one state, one transition and
    // one action, the transitions start at 68, the action table at 100 and the pool at 108.
    const uint32_t state_table = 52;
    const uint32_t transition_table = state_table + 16 * d.states.size();
    const uint32_t strig_table = transition_table + 32 * transitions;
    const uint32_t ttrig_table = strig_table + 8 * d.state_triggers.size();
    const uint32_t action_table = ttrig_table + 8 * d.transition_triggers.size();
    const uint32_t pool_start = action_table + 8 * d.actions.size();

    Table strig{&d.state_triggers, std::vector<uint32_t>(d.state_triggers.size()),
                std::vector<bool>(d.state_triggers.size())};
    Table ttrig{&d.transition_triggers, std::vector<uint32_t>(d.transition_triggers.size()),
                std::vector<bool>(d.transition_triggers.size())};
    Table acts{&d.actions, std::vector<uint32_t>(d.actions.size()),
               std::vector<bool>(d.actions.size())};
    std::string pool;
    auto place = [&](Table& t, int64_t i) {
        // The bounds are tested before placed[i] is read, so -1 and indexes past the end are
        // skipped.
        if (i < 0 || size_t(i) >= t.texts->size() || t.placed[i]) return;
        t.placed[i] = true;
        t.offsets[i] = pool_start + pool.size();
        pool += (*t.texts)[i];
    };
    for (size_t i = 0; i < d.state_triggers.size(); ++i) place(strig, i);
    for (const auto& s : d.states)
        for (const auto& t : s.transitions) {
            if (t.flags & kDlgTrigger) place(ttrig, t.trigger);
            if (t.flags & kDlgAction) place(acts, t.action);
        }
    // Texts that no flagged transition uses still need an offset for their table entry.
    for (Table* t : {&ttrig, &acts})
        for (size_t i = 0; i < t->texts->size(); ++i) place(*t, i);

    std::string out = "DLG V1.0";
    for (uint32_t field : {uint32_t(d.states.size()), state_table, uint32_t(transitions),
                           transition_table, strig_table, uint32_t(d.state_triggers.size()),
                           ttrig_table, uint32_t(d.transition_triggers.size()), action_table,
                           uint32_t(d.actions.size()), d.flags})
        add32(out, field);
    uint32_t first = 0;
    for (const auto& s : d.states) {
        add32(out, s.say);
        add32(out, first);
        add32(out, s.transitions.size());
        add32(out, s.trigger);
        // Each state stores the index of its first transition, so three states with eight replies
        // each get 0, 8 and 16.
        first += s.transitions.size();
    }
    for (const auto& s : d.states)
        for (const auto& t : s.transitions) {
            for (uint32_t field : {t.flags, uint32_t(t.reply), uint32_t(t.journal),
                                   uint32_t(t.trigger), uint32_t(t.action)})
                add32(out, field);
            // A name of eight letters fills the field and has no NUL after it.
            std::string name = t.next_dialogue.substr(0, 8);
            name.resize(8, '\0');
            out += name;
            add32(out, t.next_state);
        }
    for (const Table* t : {&strig, &ttrig, &acts})
        for (size_t i = 0; i < t->texts->size(); ++i) {
            add32(out, t->offsets[i]);
            add32(out, (*t->texts)[i].size());
        }
    return out + pool;
}

}  // namespace mirel::testing
