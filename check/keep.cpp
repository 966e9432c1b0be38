// SPDX-License-Identifier: GPL-3.0-or-later
// A failing scenario kept in a folder.
#include "check/keep.h"

#include "check/timeline.h"
#include "core/descriptors.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Prepares a folder for failing scenarios, then writes each as a pair of files named after it.
// KeepReady makes only the last folder of the path, so a missing parent is an error.
bool KeepReady(const std::string& dir, std::string& error) {
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        error = dir + ": " + ErrorText(errno);
        return false;
    }
    struct stat info = {};
    if (::stat(dir.c_str(), &info) != 0) {
        error = dir + ": " + ErrorText(errno);
        return false;
    }
    // EEXIST is also what mkdir gives for a plain file, so the kind is checked; stat follows
    // links, so a link to a folder passes.
    if (!S_ISDIR(info.st_mode)) {
        error = dir + ": " + ErrorText(ENOTDIR);
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        error = dir + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

bool Keep(const std::string& dir, const Checked& checked, TextEncoding encoding,
          std::string& error) {
    std::string base = dir + "/" + checked.scenario.name;
    std::string scenario = "# " + checked.scenario.purpose + "\n# " + checked.verdict.difference +
                           "\n" + checked.scenario.Text();
    // The picture is tried only once the scenario is written; if the picture fails, the scenario
    // file stays.
    return WriteFile(base + ".scenario", scenario, error) &&
           WriteFile(base + ".svg",
                     TimelineSvg(checked.scenario.name + ": " + checked.scenario.purpose,
                                 checked.reference, checked.run, checked.verdict, encoding),
                     error);
}
