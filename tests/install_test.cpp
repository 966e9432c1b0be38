// SPDX-License-Identifier: GPL-3.0-or-later
// Installed as a Linux tool: the programs, their manual pages made from
// their help, and the documents in their places, by `cmake --install` and
// in the Debian package.
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every long option the help names, as `--name`.
std::set<std::string> LongOptions(const std::string& help) {
    std::set<std::string> options;
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        std::size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        if (end > at + 2 && (at == 0 || help[at - 1] == ' ')) {
            options.insert(help.substr(at, end - at));
        }
    }
    return options;
}

const std::pair<std::string, std::string> kPrograms[] = {
    {"doorlock", DOORLOCK_BINARY},
    {"doorlock-replay", DOORLOCK_REPLAY_BINARY},
    {"doorlock-check", DOORLOCK_CHECK_BINARY},
    {"doorlock-explore", DOORLOCK_EXPLORE_BINARY},
};

TEST(Install, EachManualPageHasEveryLongOptionOfItsHelp) {
    REQUIRE_TOOL("help2man");
    for (const auto& [program, binary] : kPrograms) {
        std::string page = Slurp(std::string(DOORLOCK_MAN_DIR) + "/" + program + ".1");
        ASSERT_FALSE(page.empty()) << program << ".1 was not made";
        std::string help = RunToEnd(binary, {"--help", "--encoding=utf-8"}).out;
        std::set<std::string> options = LongOptions(help);
        EXPECT_GE(options.size(), 4u) << program;
        for (const std::string& option : options) {
            // groff spells each minus \\-.
            std::string spelt;
            for (char c : option) {
                spelt += c == '-' ? std::string("\\-") : std::string(1, c);
            }
            EXPECT_NE(page.find(spelt), std::string::npos) << program << ".1 lacks " << option;
        }
        std::string title = program;
        std::transform(title.begin(), title.end(), title.begin(), ::toupper);
        EXPECT_NE(page.find(".TH " + title), std::string::npos) << program;
    }
}

std::string PagePath(const std::string& program) {
    return std::string(DOORLOCK_MAN_DIR) + "/" + program + ".1";
}

// White space as one blank, ASCII letters in lower case: a page refills
// the help's lines and writes its headings in capitals.
std::string Flattened(const std::string& text) {
    std::string flat;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!flat.empty() && flat.back() != ' ') {
                flat += ' ';
            }
        } else {
            flat += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return flat.empty() || flat.back() != ' ' ? flat : flat.substr(0, flat.size() - 1);
}

// The page as man shows it in a UTF-8 locale, without its bold and
// underlining, on lines wide enough that no word is broken.
std::string Rendered(const std::string& page) {
    return ShellOutput("{ LC_ALL=C.UTF-8 groff -k -man -Tutf8 -rHY=0 -rLL=300n -P -cbou " + page +
                       " 2>/dev/null; }");
}

// What a person reads in `man PROGRAM`: every line of its --help, in
// Korean too, and no question marks where a text could not be shown.
TEST(Install, EachManualPageReadsAsItsHelp) {
    REQUIRE_TOOL("help2man");
    REQUIRE_TOOL("groff");
    for (const auto& [program, binary] : kPrograms) {
        std::string page = Rendered(PagePath(program));
        ASSERT_NE(page.find(program), std::string::npos) << program << ".1 was not rendered";
        EXPECT_EQ(page.find("??"), std::string::npos) << program << ".1:\n" << page;
        std::string flat = Flattened(page);
        std::string help = RunToEnd(binary, {"--help", "--encoding=utf-8"}).out;
        for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
            end = help.find('\n', at);
            end = end == std::string::npos ? help.size() : end;
            std::string line = Flattened(help.substr(at, end - at));
            // "Usage: NAME ..." is the synopsis, "Options:" a heading.
            line = line.rfind("usage: ", 0) == 0 ? line.substr(7) : line;
            line = !line.empty() && line.back() == ':' ? line.substr(0, line.size() - 1) : line;
            EXPECT_NE(flat.find(line), std::string::npos)
                << program << ".1 lacks the help's line: " << help.substr(at, end - at);
        }
    }
    // The Korean texts themselves, as the help gives them.
    EXPECT_NE(Rendered(PagePath("doorlock")).find("닫힘센서인식(1열림,0닫힘,-1무시) :"),
              std::string::npos);
}

// Clean for the tools that check pages, with the sections a reader looks
// for: EXIT STATUS of its own, and SEE ALSO naming the other programs.
TEST(Install, EachManualPageIsCleanAndHasItsSections) {
    REQUIRE_TOOL("help2man");
    REQUIRE_TOOL("groff");
    REQUIRE_TOOL("mandoc");
    for (const auto& [program, binary] : kPrograms) {
        std::string path = PagePath(program);
        EXPECT_EQ(ShellOutput("mandoc -Tlint " + path), "") << program;
        EXPECT_EQ(ShellOutput("{ groff -k -ww -z -Tutf8 -man " + path + " >/dev/null; }"), "")
            << program;
        std::string page = Slurp(path);
        EXPECT_NE(page.find("\n.SH \"EXIT STATUS\"\n"), std::string::npos) << program;
        EXPECT_EQ(page.find("Exit status"), std::string::npos) << program;
        std::size_t seeAlso = page.find("\n.SH \"SEE ALSO\"\n");
        ASSERT_NE(seeAlso, std::string::npos) << program;
        for (const auto& [other, unused] : kPrograms) {
            if (other != program) {
                EXPECT_NE(page.find(".BR " + other + " (1)", seeAlso), std::string::npos)
                    << program << ".1 does not point to " << other;
            }
        }
    }
}

const char* const kInstalled[] = {
    "bin/doorlock",
    "bin/doorlock-replay",
    "bin/doorlock-check",
    "bin/doorlock-explore",
    "share/man/man1/doorlock.1",
    "share/man/man1/doorlock-replay.1",
    "share/man/man1/doorlock-check.1",
    "share/man/man1/doorlock-explore.1",
    "share/bash-completion/completions/doorlock",
    "share/bash-completion/completions/doorlock-replay",
    "share/bash-completion/completions/doorlock-check",
    "share/bash-completion/completions/doorlock-explore",
    "share/doc/doorlock/README.md",
    "share/doc/doorlock/LICENSE",
    "share/doc/doorlock/front-door.scenario",
    "share/doc/doorlock/docs/console.md",
    "share/doc/doorlock/docs/building.md",
    "share/doc/doorlock/docs/panel.png",
};

TEST(Install, CmakeInstallPutsEachFileInItsPlace) {
    REQUIRE_TOOL("help2man");
    std::string prefix = TempPath("prefix");
    int status = -1;
    std::string said = ShellOutput(
        "rm -rf " + prefix + " && cmake --install " DOORLOCK_BUILD_DIR " --prefix " + prefix,
        &status);
    ASSERT_EQ(status, 0) << said;
    for (const char* file : kInstalled) {
        EXPECT_EQ(ShellOutput("test -s " + prefix + "/" + file + " && echo there"), "there\n")
            << file;
    }
    EXPECT_EQ(RunToEnd(prefix + "/bin/doorlock", {"--version"})
                  .out.rfind("doorlock " DOORLOCK_VERSION "\nCopyright", 0),
              0u);
    // Each page that names the documents or the example names them under the
    // prefix installed to, not the one the build was configured with.
    const std::pair<const char*, std::string> named[] = {
        {"doorlock.1", prefix + "/share/doc/doorlock"},
        {"doorlock.1", prefix + "/share/doc/doorlock/docs"},
        {"doorlock-replay.1", prefix + "/share/doc/doorlock/front-door.scenario"},
    };
    for (const auto& [page, path] : named) {
        std::string text = ShellOutput("cat " + prefix + "/share/man/man1/" + page);
        EXPECT_NE(text.find(path), std::string::npos) << page << " names no " << path;
        EXPECT_EQ(text.find("/usr/local"), std::string::npos) << page;
    }
}

// The package installs under /usr; unpacked, its program runs.
TEST(Install, TheDebianPackageHoldsEveryFileAndRuns) {
    REQUIRE_TOOL("help2man");
    REQUIRE_TOOL("dpkg-deb");
    std::string out = TempPath("package");
    int status = -1;
    std::string said = ShellOutput(
        "rm -rf " + out + " && cpack -G DEB --config " DOORLOCK_BUILD_DIR "/CPackConfig.cmake -B " +
            out,
        &status);
    ASSERT_EQ(status, 0) << said;
    std::string deb = ShellOutput("ls " + out + "/doorlock_*.deb");
    deb = deb.substr(0, deb.find('\n'));
    std::string contents = ShellOutput("dpkg-deb -c " + deb);
    for (const char* file : kInstalled) {
        EXPECT_NE(contents.find(std::string("./usr/") + file), std::string::npos) << file;
    }
    EXPECT_NE(ShellOutput("dpkg-deb -f " + deb + " Depends").find("libreadline"),
              std::string::npos);
    // The page and the pictures show Korean.
    EXPECT_EQ(ShellOutput("dpkg-deb -f " + deb + " Recommends"), "fonts-nanum | fonts-noto-cjk\n");
    ShellOutput("dpkg-deb -x " + deb + " " + out + "/root");
    // The pages name the documents where the package puts them.
    std::string page = ShellOutput("gzip -dc " + out + "/root/usr/share/man/man1/doorlock.1.gz");
    EXPECT_NE(page.find("/usr/share/doc/doorlock"), std::string::npos) << page;
    EXPECT_EQ(page.find("/usr/local"), std::string::npos) << page;
    EXPECT_EQ(RunToEnd(out + "/root/usr/bin/doorlock", {"--version"})
                  .out.rfind("doorlock " DOORLOCK_VERSION "\nCopyright", 0),
              0u);
}

// ---------------------------------------------------------------------------
// Shell completion, typed at an interactive bash in tmux
// ---------------------------------------------------------------------------

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// An interactive bash in a tmux server of the test's own (its socket in a
// private folder, removed with the server), with the three completions
// loaded as bash-completion loads them and the programs on its PATH.
class CompletingShell {
  public:
    CompletingShell() {
        std::string folder = testing::TempDir() + "doorlock-completion-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            return;
        }
        folder_ = folder;
        std::ofstream rc(folder_ + "/bashrc");
        rc << "PATH=" << Quoted(std::string(DOORLOCK_BUILD_DIR)) << ":$PATH\n";
        for (const char* program :
             {"doorlock", "doorlock-replay", "doorlock-check", "doorlock-explore"}) {
            rc << "source " << Quoted(std::string(DOORLOCK_BUILD_DIR) + "/completion/" + program)
               << "\n";
        }
        rc << "cd " << Quoted(folder_) << "\n: > trace-file.vcd\nPS1='READY$ '\n";
        rc.close();
        Tmux("-f /dev/null new-session -d -x 150 -y 40 -e LANG=C.UTF-8 " +
             Quoted("bash --noprofile --rcfile " + Quoted(folder_ + "/bashrc") + " -i"));
    }
    ~CompletingShell() {
        if (!folder_.empty()) {
            Tmux("kill-server");
            ShellOutput("rm -rf " + Quoted(folder_));
        }
    }
    CompletingShell(const CompletingShell&) = delete;
    CompletingShell& operator=(const CompletingShell&) = delete;

    bool Ready() {
        return !folder_.empty() && WaitFor("READY$");
    }
    // Types `line`, presses Tab `tabs` times, then types X, so that a blank
    // the completion added shows (tmux drops the blanks that end a row);
    // gives the screen once it shows `expected` (or after 20 s), and clears
    // the line.
    std::string Complete(const std::string& line, int tabs, const std::string& expected) {
        Tmux("send-keys -l -- " + Quoted(line));
        for (int tab = 0; tab < tabs; ++tab) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Tmux("send-keys Tab");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Tmux("send-keys X");
        WaitFor(expected);
        std::string screen = Tmux("capture-pane -p");
        // A clean screen for the next, so that it cannot read this one's.
        Tmux("send-keys C-e C-u");
        Tmux("send-keys clear Enter");
        WaitForClear();
        return screen;
    }

  private:
    void WaitForClear() {
        for (int tries = 0; tries < 400; ++tries) {
            std::string screen = Tmux("capture-pane -p");
            if (screen.substr(0, screen.find_last_not_of('\n') + 1) == "READY$") {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    bool WaitFor(const std::string& text) {
        for (int tries = 0; tries < 400; ++tries) {
            if (Tmux("capture-pane -p").find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Tmux(const std::string& arguments) {
        return ShellOutput("tmux -u -S " + Quoted(folder_ + "/tmux") + " " + arguments);
    }
    std::string folder_;
};

struct Completion {
    std::string typed;
    int tabs;
    std::string shown; // on the screen after the Tabs
};

// The encodings the completion offers are those the programs take, as
// their complaint about any other names them; a number has no such words.
TEST(Install, TheCompletionOffersTheEncodingsTheProgramsTake) {
    for (const auto& [program, binary] : kPrograms) {
        std::string script = Slurp(std::string(DOORLOCK_BUILD_DIR) + "/completion/" + program);
        ASSERT_NE(script.find("complete -F _"), std::string::npos) << program;
        EXPECT_NE(script.find("--encoding) echo 'required:ENC=cp949 utf-8' ;;"), std::string::npos)
            << program;
        EXPECT_NE(RunToEnd(binary, {"--encoding=latin1"}).err.find("(cp949 or utf-8)"),
                  std::string::npos)
            << program;
        EXPECT_EQ(script.find("required:N="), std::string::npos) << program;
    }
}

TEST(Install, BashCompletesEachProgramsOptionsAndTheirValues) {
    REQUIRE_TOOL("tmux");
    REQUIRE_TOOL("bash");
    CompletingShell shell;
    ASSERT_TRUE(shell.Ready());
    const Completion cases[] = {
        {"doorlock --pa", 1, "READY$ doorlock --panel X"},
        // Two options begin so: a second Tab lists both.
        {"doorlock --p", 2, "--panel"},
        {"doorlock --p", 2, "--plain"},
        {"doorlock --enc", 1, "READY$ doorlock --encoding=X"},
        {"doorlock --encoding=u", 1, "READY$ doorlock --encoding=utf-8 X"},
        {"doorlock --encoding c", 1, "READY$ doorlock --encoding cp949 X"},
        {"doorlock --vcd=trace", 1, "READY$ doorlock --vcd=trace-file.vcd X"},
        {"doorlock --dia", 1, "READY$ doorlock --diaX"}, // the replay's alone
        {"doorlock-replay --dia", 1, "READY$ doorlock-replay --dialogue X"},
        {"doorlock-replay --svg=- trace", 1, "READY$ doorlock-replay --svg=- trace-file.vcd X"},
        {"doorlock-check --no-p", 1, "READY$ doorlock-check --no-prompts X"},
        {"doorlock-check --only=auto-lock-c", 1, "READY$ doorlock-check --only=auto-lock-cancel X"},
        // The walks too, which the build derived.
        {"doorlock-check --only=walk-3", 2, "walk-36"},
        {"doorlock-check --jobs 2 doorlock-rep", 1,
         "READY$ doorlock-check --jobs 2 doorlock-replay X"},
        {"doorlock-explore --one", 1, "READY$ doorlock-explore --one-at-a-time X"},
        {"doorlock-explore --svg=trace", 1, "READY$ doorlock-explore --svg=trace-file.vcd X"},
        {"doorlock-explore --encoding=u", 1, "READY$ doorlock-explore --encoding=utf-8 X"},
        // PROGRAM's own arguments are not doorlock-check's options.
        {"doorlock-check doorlock-replay --no-", 1, "READY$ doorlock-check doorlock-replay --no-X"},
    };
    for (const Completion& c : cases) {
        std::string screen = shell.Complete(c.typed, c.tabs, c.shown);
        EXPECT_NE(screen.find(c.shown), std::string::npos)
            << c.typed << " and " << c.tabs << " Tab:\n"
            << screen;
    }
}

} // namespace
