// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as a packager checks it: lintian finds nothing but
// notes, every program carries Debian's hardening, and the Depends list
// written for a machine without dpkg-shlibdeps names every library the
// programs link.
#include "program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <sys/wait.h>

namespace {

// A package made now from the build, in the test's own folder.
std::string MakePackage() {
    std::string out = TempPath("package");
    int status = -1;
    std::string said = ShellOutput(
        "cpack -G DEB --config " DOORLOCK_BUILD_DIR "/CPackConfig.cmake -B " + out, &status);
    EXPECT_EQ(status, 0) << said;
    std::string deb = ShellOutput("ls " + out + "/doorlock_*.deb");
    return deb.substr(0, deb.find('\n'));
}

// The package names of a Depends field, versions left out.
std::set<std::string> PackageNames(const std::string& depends) {
    std::set<std::string> names;
    std::istringstream fields(depends);
    for (std::string field; std::getline(fields, field, ',');) {
        std::size_t begin = field.find_first_not_of(" \n");
        std::size_t end = field.find_first_of(" (\n", begin);
        if (begin != std::string::npos) {
            names.insert(field.substr(begin, end - begin));
        }
    }
    return names;
}

TEST(Package, LintianFindsNothingButNotes) {
#ifndef DOORLOCK_HARDENED
    GTEST_SKIP() << "the package is made from a build with the hardening flags";
#endif
    REQUIRE_TOOL("help2man");
    REQUIRE_TOOL("lintian");
    std::string deb = MakePackage();
    ASSERT_FALSE(deb.empty());
    int status = -1;
    std::string said = ShellOutput("lintian --fail-on error,warning " + deb, &status);
    EXPECT_EQ(status, 0) << said;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
    }
    // The binaries are stripped and the pages compressed; the documents are there.
    std::string contents = ShellOutput("dpkg-deb -c " + deb);
    for (const char* file : {"share/man/man1/doorlock.1.gz", "share/doc/doorlock/copyright",
                             "share/doc/doorlock/changelog.Debian.gz"}) {
        EXPECT_NE(contents.find(file), std::string::npos) << file;
    }
    std::string root = TempPath("unpacked");
    ShellOutput("dpkg-deb -x " + deb + " " + root);
    EXPECT_EQ(ShellOutput("file -L " + root + "/usr/bin/doorlock | grep -c ', stripped'"), "1\n");
    EXPECT_EQ(ShellOutput("gzip -t " + root + "/usr/share/man/man1/doorlock.1.gz && echo ok"),
              "ok\n");
}

TEST(Package, EveryProgramHasDebiansHardening) {
#ifndef DOORLOCK_HARDENED
    GTEST_SKIP() << "this build is made without the hardening flags";
#endif
    REQUIRE_TOOL("hardening-check");
    for (const char* program : {DOORLOCK_BINARY, DOORLOCK_REPLAY_BINARY, DOORLOCK_CHECK_BINARY}) {
        int status = -1;
        // PIE, the stack protector, fortify, RELRO and BIND_NOW. CET is
        // built in, but marked only where every object linked has it, the C
        // library's start files too.
        std::string said =
            ShellOutput(std::string("hardening-check --nocfprotection ") + program, &status);
        EXPECT_EQ(status, 0) << said;
        for (const char* yes : {"Position Independent Executable: yes", "Stack protected: yes",
                                "Fortify Source functions: yes", "Read-only relocations: yes",
                                "Immediate binding: yes"}) {
            EXPECT_NE(said.find(yes), std::string::npos) << program << " lacks " << yes;
        }
    }
}

TEST(Package, TheFallbackDependsNamesEveryLibraryDpkgFinds) {
    REQUIRE_TOOL("help2man");
    REQUIRE_TOOL("dpkg-shlibdeps");
    std::ifstream file(DOORLOCK_BUILD_DIR "/packaging/fallback-depends.txt");
    std::stringstream fallback;
    fallback << file.rdbuf();
    std::set<std::string> written = PackageNames(fallback.str());
    ASSERT_FALSE(written.empty());
    std::string deb = MakePackage();
    ASSERT_FALSE(deb.empty());
    std::set<std::string> found = PackageNames(ShellOutput("dpkg-deb -f " + deb + " Depends"));
    ASSERT_FALSE(found.empty());
    for (const std::string& name : found) {
        EXPECT_EQ(written.count(name), 1u) << name << " is missing from the fallback list";
    }
    for (const std::string& name : written) {
        EXPECT_EQ(found.count(name), 1u) << name << " is in the fallback list but not needed";
    }
}

// `make install DESTDIR=… PREFIX=…` hands both to the install, which stages
// every file under DESTDIR/PREFIX.
TEST(Package, MakeInstallStagesUnderDestdirAndPrefix) {
    REQUIRE_TOOL("help2man");
    std::string stage = TempPath("stage");
    std::string plan = ShellOutput("make -n -C " DOORLOCK_SOURCE_DIR " install DESTDIR=" + stage +
                                   " PREFIX=/opt/lock");
    EXPECT_NE(plan.find("DESTDIR=\"" + stage + "\" cmake --install build --prefix \"/opt/lock\""),
              std::string::npos)
        << plan;
    int status = -1;
    std::string said = ShellOutput(
        "DESTDIR=" + stage + " cmake --install " DOORLOCK_BUILD_DIR " --prefix /opt/lock", &status);
    ASSERT_EQ(status, 0) << said;
    for (const char* file : {"bin/doorlock", "bin/doorlock-replay", "bin/doorlock-check",
                             "share/man/man1/doorlock-check.1", "share/doc/doorlock/copyright"}) {
        EXPECT_EQ(ShellOutput("test -s " + stage + "/opt/lock/" + file + " && echo there"),
                  "there\n")
            << file;
    }
    // The page names the documents where they will be, not where they are staged.
    std::string page = ShellOutput("cat " + stage + "/opt/lock/share/man/man1/doorlock.1");
    EXPECT_NE(page.find("/opt/lock/share/doc/doorlock"), std::string::npos) << page;
    EXPECT_EQ(page.find(stage), std::string::npos) << page;
}

// scripts/configure on a machine with what `make run` needs but without the
// panel's libraries, or without readline: CMake, apt-get and id stand in,
// and write what they were asked into a log. What the build needs is
// installed as root, or named with the command to run; the panel's
// libraries are installed the same way, but only named elsewhere, and the
// build goes on without them.
struct ConfigureCase {
    const char* name;
    bool root;
    bool aptGet;
    const char* missing;  // what the first configure finds missing, and fails on
    const char* optional; // what it builds without
    int status;
    std::vector<std::string> log;
    const char* said;
};

TEST(Package, TheConfigureInstallsWhatIsMissingOrNamesIt) {
    const std::string panel = "libcpp-httplib-dev nlohmann-json3-dev";
    const std::string update = "apt-get update -qq";
    const std::string installPanel = "apt-get install -y -qq " + panel;
    const std::string configure = "cmake --preset release -DX=1";
    const ConfigureCase cases[] = {
        {"panel, as root",
         true,
         true,
         "",
         "panel",
         0,
         {configure, update, installPanel, configure},
         "installing libcpp-httplib-dev nlohmann-json3-dev: what the panel (doorlock --panel) "
         "needs\n"},
        {"panel, as a user",
         false,
         true,
         "",
         "panel",
         0,
         {configure},
         "doorlock: built without the panel (doorlock --panel); to have it, run: sudo apt-get "
         "install libcpp-httplib-dev nlohmann-json3-dev, then this command again\n"},
        {"panel, no apt-get",
         true,
         false,
         "",
         "panel",
         0,
         {configure},
         "doorlock: built without the panel (doorlock --panel), which needs the Debian packages "
         "libcpp-httplib-dev nlohmann-json3-dev\n"},
        {"readline, as root",
         true,
         true,
         "libreadline-dev",
         "",
         0,
         {configure, update, "apt-get install -y -qq libreadline-dev", configure},
         "installing libreadline-dev: what the build needs (libreadline-dev)\n"},
        {"readline, as a user",
         false,
         true,
         "libreadline-dev",
         "",
         1,
         {configure},
         "doorlock: missing what the build needs (libreadline-dev); install it with: sudo "
         "apt-get install libreadline-dev\n"},
        {"readline and the panel, as root",
         true,
         true,
         "libreadline-dev",
         "panel",
         0,
         {configure, update, "apt-get install -y -qq libreadline-dev", configure, update,
          installPanel, configure},
         "installing libcpp-httplib-dev nlohmann-json3-dev"},
        {"nothing missing", false, true, "", "", 0, {configure}, ""},
    };
    for (const ConfigureCase& c : cases) {
        std::string root = TempPath("configure");
        std::string bin = root + "/bin";
        ShellOutput("rm -rf " + root + " && mkdir -p " + root + "/scripts " + bin + " && cp " +
                    DOORLOCK_SOURCE_DIR "/scripts/configure " DOORLOCK_SOURCE_DIR
                                        "/scripts/install-deps " +
                    root + "/scripts/");
        auto stub = [&](const std::string& name, const std::string& body) {
            std::ofstream(bin + "/" + name) << "#!/bin/bash\n" << body;
            ShellOutput("chmod +x " + bin + "/" + name);
        };
        for (const char* tool : {"bash", "cat", "dirname", "mkdir", "rm", "touch"}) {
            ShellOutput("ln -s \"$(command -v " + std::string(tool) + ")\" " + bin + "/" + tool);
        }
        // The configure finds missing what is not installed yet: apt-get
        // installs a package by leaving its name in installed/.
        std::string missingFile = root + "/build/missing-packages.txt";
        std::string optionalFile = root + "/build/optional-packages.txt";
        stub("cmake", "echo \"cmake $*\" >>" + root + "/log\nmkdir -p " + root + "/build\nrm -f " +
                          missingFile + " " + optionalFile + "\nif [ -n '" + c.missing +
                          "' ] && ! [ -e " + root + "/installed/" + c.missing + " ]; then echo '" +
                          c.missing + "' >" + missingFile + "; exit 1; fi\nif [ -n '" + c.optional +
                          "' ] && ! [ -e " + root + "/installed/nlohmann-json3-dev ]; then echo '" +
                          panel + "' >" + optionalFile + "; fi\nexit 0\n");
        stub("c++", "exit 0\n");
        stub("id", std::string("echo ") + (c.root ? "0" : "1000") + "\n");
        if (c.aptGet) {
            stub("apt-get", "echo \"apt-get $*\" >>" + root +
                                "/log\n[ \"$1\" = install ] || exit 0\nshift 3\nmkdir -p " + root +
                                "/installed\nfor p; do touch " + root + "/installed/$p; done\n");
        }
        int status = -1;
        std::string said =
            ShellOutput("PATH=" + bin + " " + root + "/scripts/configure release -DX=1", &status);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name << ": " << said;
        std::vector<std::string> log;
        std::ifstream in(root + "/log");
        for (std::string line; std::getline(in, line);) {
            log.push_back(line);
        }
        EXPECT_EQ(log, c.log) << c.name;
        if (*c.said == '\0') {
            EXPECT_EQ(said, "") << c.name;
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        }
    }
}

} // namespace
