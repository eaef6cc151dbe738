#include "installer/actions/compile_actions.h"

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dialogue/d_compile.h"
#include "language/translation.h"
#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_inline_files.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/two_da.h"
#include "resources/key_index.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_game.h"
#include "base/stats.h"

namespace mirel::installer {

namespace {

// Pops the translation table it pushed, however the work ends.
struct TranslationScope {
    TranslationScope() { dialogue::push_translation_copy(); }
    ~TranslationScope() { dialogue::pop_translations(); }
    TranslationScope(const TranslationScope&) = delete;
    TranslationScope& operator=(const TranslationScope&) = delete;
};

// Makes game the one the script and dialogue compilers resolve texts and names against, and
// puts back the earlier ones however the work ends.
class GameHandedOver {
  public:
    explicit GameHandedOver(resources::GameContext& game)
        : current_(resources::game_settings().loaded),
          dialogue_game_(dialogue::d_compile_state().game) {
        resources::set_current_game(&game);
        dialogue::hand_game_to_d_compiler(game);
    }
    ~GameHandedOver() {
        dialogue::d_compile_state().game = dialogue_game_;
        resources::set_current_game(current_);
    }
    GameHandedOver(const GameHandedOver&) = delete;
    GameHandedOver& operator=(const GameHandedOver&) = delete;

  private:
    resources::GameContext* current_;
    resources::GameContext* dialogue_game_;
};

bool is_baf(const std::string& file) {
    return ascii_upper(split_ext(file).second) == "BAF";
}

void load_using_files(const std::vector<std::string>& files, const TextActionContext& ctx) {
    for (const std::string& file : files)
        dialogue::load_tra_file(with_language_directory(ctx, tp2_substitute(file)));
}

std::string bcs_text(const resources::GameContext& game, const scripts::BcsScript& script) {
    std::string text;
    scripts::ScriptOutput output(text);
    scripts::save_bcs(game.has_subrace_ids, output, script);
    return text;
}

// Held in memory until the component ends or something else needs the file: an EXTEND of a
// script the component compiled changes it there, and the file is written once.
void save_with_backup(const std::string& path, std::string bytes) {
    // The writer's room is several times the text, and a held text keeps its room.
    bytes.shrink_to_fit();
    stats::time("saving files", [&] { write_held(path, std::move(bytes)); });
}

// Whether the writer's text of script reads back as the same script: it writes strings between
// double quotes as they are, so one holding a double quote does not.
bool reads_back(const scripts::BcsScript& script) {
    auto plain = [](const std::string& text) { return text.find('"') == std::string::npos; };
    auto plain_object = [&](const scripts::BcsObject& o) { return plain(o.name); };
    for (const scripts::CondResponse& block : script) {
        for (const scripts::BcsTrigger& t : block.triggers)
            if (!plain(t.str1) || !plain(t.str2) || !plain_object(t.object)) return false;
        for (const scripts::BcsResponse& r : block.responses)
            for (const scripts::BcsAction& a : r.actions)
                if (!plain(a.str1) || !plain(a.str2) || !plain_object(a.actor) ||
                    !plain_object(a.object2) || !plain_object(a.object3))
                    return false;
    }
    return true;
}

// The texts of the scripts compiled or extended in this run, as written, by file name ignoring
// case (a name spelt otherwise only misses the record). A script that is read back byte for byte
// as it was written is the writer's own text of a script that reads back as itself: an EXTEND
// adds the blocks' text to it without reading it again, which gives the same text as reading
// it, adding the blocks and writing it.
class WrittenScripts {
  public:
    void remember(const std::string& path, bool layout, bool reads_back, const std::string& text) {
        std::string key = latin1_upper(path);
        auto old = texts.find(key);
        if (old != texts.end()) {
            bytes -= old->second.text.size();
            texts.erase(old);
        }
        if (!reads_back) return;
        // Past this the record starts again: reading a script is only slower.
        if (bytes + text.size() > kMostBytes) {
            texts.clear();
            bytes = 0;
        }
        texts.emplace(std::move(key), Written{layout, text});
        bytes += text.size();
    }
    bool written_as(const std::string& path, bool layout, const std::string& text) const {
        auto it = texts.find(latin1_upper(path));
        return it != texts.end() && it->second.layout == layout && it->second.text == text;
    }

  private:
    static constexpr size_t kMostBytes = size_t(16) << 20;
    struct Written {
        bool layout;
        std::string text;
    };
    std::unordered_map<std::string, Written> texts;
    size_t bytes = 0;
};
WrittenScripts written_scripts;

// The writer's text of a script with the blocks of blocks_text added at the top or the bottom.
std::string with_blocks(const std::string& text, const std::string& blocks_text, bool top) {
    constexpr std::string_view kEnds = "SC\n";
    std::string out;
    out.reserve(text.size() + blocks_text.size());
    if (top) {
        out.append(kEnds).append(blocks_text).append(text, kEnds.size());
    } else {
        out.append(text, 0, text.size() - kEnds.size()).append(blocks_text).append(kEnds);
    }
    return out;
}

// The targets of an EXTEND: with a pattern, every indexed resource whose NAME.EXT it matches at
// the start (ignoring case), last indexed first, or the pattern itself when none does.
std::vector<std::string> extend_targets(resources::GameContext& game, const ExtendSpec& extend) {
    if (!extend.use_regexp) return {extend.target};
    Regex pattern = Regex::compile(extend.target, true);
    std::vector<std::string> names = resources::all_resource_names(game.key);
    std::vector<std::string> targets;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        if (pattern.match_at(*name, 0)) targets.push_back(*name);
    if (targets.empty()) targets.push_back(extend.target);
    return targets;
}

// The files a COMPILE names: a directory stands for its entries that are not directories, in
// listing order.
std::vector<std::string> compile_inputs(const std::vector<std::string>& files) {
    std::vector<std::string> inputs;
    for (const std::string& file : files) {
        if (!is_directory(file)) {
            inputs.push_back(file);
            continue;
        }
        for (const std::string& entry : list_directory(file)) {
            if (entry == "." || entry == "..") continue;
            std::string path = file + "/" + entry;
            if (!is_directory(path)) inputs.push_back(path);
        }
    }
    return inputs;
}

// Compiles a BAF file into override/<name>.bcs. The script belongs to the component, so unlike
// the command line's compilation it is written with backup and goes again on uninstall.
void compile_baf_to_override(resources::GameContext& game, const std::string& file) {
    try {
        scripts::ScriptGame script_game = scripts::script_game_of(game);
        scripts::BcsScript script =
            parse_file(file, "parsing .baf files", [&](const std::shared_ptr<LexerBuffer>& buffer) {
                return scripts::parse_baf_script(script_game, buffer);
            });
        std::string path = "override/" + last_component(split_ext(file).first) + ".bcs";
        std::string text = bcs_text(game, script);
        written_scripts.remember(path, game.has_subrace_ids, reads_back(script), text);
        save_with_backup(path, std::move(text));
    } catch (const Failure& failure) {
        log_and_print("ERROR: problem loading [%s]: %s\n", file.c_str(), failure.what());
        throw;
    }
}

// With EVALUATE_BUFFER, the file reads as its substituted text while it is compiled.
class EvaluatedSource {
  public:
    EvaluatedSource(bool evaluate, const std::string& file) : file_(file), active_(evaluate) {
        if (active_) before_ = replace_inline_file(file_, tp2_substitute(load_text_file(file_)));
    }
    ~EvaluatedSource() {
        if (active_) restore_inline_file(file_, std::move(before_));
    }
    EvaluatedSource(const EvaluatedSource&) = delete;
    EvaluatedSource& operator=(const EvaluatedSource&) = delete;

  private:
    std::string file_;
    bool active_;
    std::optional<std::string> before_;
};

}  // namespace

scripts::BcsScript load_script(resources::GameContext& game, const std::string& name,
                               std::string text) {
    if (!is_baf(name)) return scripts::parse_bcs(name, std::move(text));
    GameHandedOver handed(game);
    return stats::time("parsing .baf files", [&] {
        auto buffer = start_from_text(name, std::move(text));
        try {
            scripts::BcsScript script = scripts::parse_baf_script(game, buffer);
            pop_context();
            return script;
        } catch (...) {
            pop_context();
            throw;
        }
    });
}

void run_extend(resources::GameContext& game, const ExtendSpec& extend,
                const TextActionContext& ctx) {
    log_progress("Extending game scripts ...\n");
    std::vector<std::string> targets = extend_targets(game, extend);
    TranslationScope translations;
    load_using_files(extend.using_files, ctx);

    std::string text = load_file(extend.source);
    if (!extend.patches.empty()) {
        try {
            if (!ctx.apply_patches)
                throw Failure("the patches of EXTEND_TOP/BOTTOM cannot be applied here");
            text = ctx.apply_patches(std::move(text), extend.patches);
        } catch (const Failure&) {
            log_and_print("ERROR: [%s] -> [%s] Patching Failed (EXTEND_TOP/BOTTOM)\n",
                          extend.source.c_str(), extend.target.c_str());
            throw;
        }
    }
    scripts::BcsScript addition = load_script(game, extend.source, std::move(text));
    const bool layout = game.has_subrace_ids;
    const bool addition_reads_back = reads_back(addition);
    std::string addition_text;
    for (const scripts::CondResponse& block : addition)
        scripts::append_bcs_block(layout, addition_text, block);

    for (const std::string& target : targets) {
        std::string path = "override/" + target;
        std::string current = load_game_resource(game, target);
        std::string extended;
        bool extended_reads_back = addition_reads_back;
        if (!is_baf(target) && written_scripts.written_as(path, layout, current)) {
            extended = with_blocks(current, addition_text, extend.top);
        } else {
            scripts::BcsScript script = load_script(game, target, std::move(current));
            auto at = extend.top ? script.begin() : script.end();
            script.insert(at, addition.begin(), addition.end());
            extended = bcs_text(game, script);
            extended_reads_back = reads_back(script);
        }
        written_scripts.remember(path, layout, extended_reads_back, extended);
        save_with_backup(path, std::move(extended));
        log_or_print("Extended script [%s] with [%s]\n", target.c_str(), extend.source.c_str());
    }
}

void run_compile(resources::GameContext& game, const Tp2Action::Compile& compile,
                 const TextActionContext& ctx) {
    int count = static_cast<int>(compile.files.size());
    log_progress(format("Compiling %d dialogues/scripts ...\n", count));
    TranslationScope translations;
    load_using_files(compile.using_files, ctx);

    try {
        std::vector<std::string> files;
        for (const std::string& file : compile.files) files.push_back(tp2_substitute(file));
        for (const std::string& file : compile_inputs(files)) {
            TranslationScope file_translations;
            std::string base = last_component(split_ext(file).first);
            for (const std::string& dir : ctx.auto_tra_directories)
                dialogue::load_tra_file(with_language_directory(ctx, dir) + "/" + base + ".TRA");
            GameHandedOver handed(game);
            EvaluatedSource evaluated(compile.evaluate, file);
            if (is_baf(file))
                compile_baf_to_override(game, file);
            else
                dialogue::add_d_file(file);
        }
    } catch (...) {
        // D files queued before the failure must not be compiled by a later COMPILE.
        dialogue::reset_d_batch();
        throw;
    }

    log_and_print("Processing %d dialogues/scripts ...\n", count);
    GameHandedOver handed(game);
    dialogue::compile_d_batch(game, "override");
}

}  // namespace mirel::installer
