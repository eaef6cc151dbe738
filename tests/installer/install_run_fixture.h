// A game directory for install runs inside the test process: TP2 files written by the test and
// answers fed line by line. Every file a COPY names as its source is made, holding its own name,
// so that a destination's content tells which COPY wrote it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/files.h"
#include "installer/run/install_log.h"
#include "installer/run/install_run.h"
#include "installer/language/tp2_parser.h"
#include "resources/game_context.h"
#include "support/temp_dir.h"

namespace mirel::installer::install_testing {

inline constexpr const char* kHeader = "BACKUP ~bk~ AUTHOR ~me@example.com~\n";

class InstallRun : public ::testing::Test {
  protected:
    InstallRun() {
        std::filesystem::create_directories(dir.path() + "/bk");
        std::filesystem::create_directories(dir.path() + "/override");
    }

    // One program run over tp2_file: the log is read, the TP2 parsed and installed with the
    // given answers. Returns what went to the screen.
    std::string run(const std::string& tp2_file, std::vector<std::string> lines = {}) {
        answers.assign(lines.begin(), lines.end());
        ::testing::internal::CaptureStdout();
        try {
            load_log();
            Tp2File tp2 = parse_tp2_file(tp2_file);
            for (const Tp2Component& component : tp2.components)
                write_copy_sources(component.actions);
            InstallContext context = make_context();
            install_tp2(context, tp2_file, tp2);
        } catch (...) {
            last_output = ::testing::internal::GetCapturedStdout();
            throw;
        }
        last_output = ::testing::internal::GetCapturedStdout();
        return last_output;
    }

    InstallContext make_context() {
        InstallContext context(game);
        context.read_line = [this]() -> std::optional<std::string> {
            if (answers.empty()) return std::nullopt;
            std::string line = answers.front();
            answers.pop_front();
            return line;
        };
        return context;
    }

    void write_copy_sources(const std::vector<Tp2Action>& actions) {
        for (const Tp2Action& action : actions) {
            if (const auto* copy = std::get_if<Tp2Action::Copy>(&action.node)) {
                if (copy->get_existing) continue;
                for (const FilePair& pair : copy->file_pairs)
                    if (!dir.exists(pair.source)) dir.write(pair.source, pair.source);
            } else if (const auto* branch = std::get_if<Tp2Action::If>(&action.node)) {
                write_copy_sources(branch->then_list);
                write_copy_sources(branch->else_list);
            }
        }
    }

    // The log's entries as "FILE component" lines, uninstalled ones marked.
    static std::string entries() {
        std::string out;
        for (const LogEntry& e : install_log_state().entries) {
            out += e.tp2_file + " " + std::to_string(e.component);
            if (e.state == LogState::TemporarilyUninstalled) out += " (off)";
            if (e.state == LogState::PermanentlyUninstalled) out += " (gone)";
            out += "\n";
        }
        return out;
    }

    std::string read_or_none(const std::string& file) const {
        return dir.exists(file) ? dir.read(file) : "(none)";
    }

    testing::TempDir dir;
    resources::GameContext game = resources::empty_game();
    std::deque<std::string> answers;
    std::string last_output;
};

}  // namespace mirel::installer::install_testing
