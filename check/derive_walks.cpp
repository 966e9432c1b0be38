// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-derive-walks FILE: the build's step that derives the walks once
// and writes them into FILE, a C++ source of their text (check/walks.h).
#include "check/walks.h"
#include "core/descriptors.h"

#include <cerrno>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: doorlock-derive-walks FILE\n");
        return 2;
    }
    std::string text = WalksText(DerivedScenarios(kBuiltWalksToleranceMs));
    const std::string delimiter = ")walks\"";
    if (text.find(delimiter) != std::string::npos) {
        std::fprintf(stderr, "doorlock-derive-walks: the walks' text holds %s\n",
                     delimiter.c_str());
        return 1;
    }
    std::string source = "// Made by doorlock-derive-walks: the walks at the default tolerance.\n"
                         "#include <string_view>\n"
                         "extern const std::string_view kBuiltWalksText;\n"
                         "const std::string_view kBuiltWalksText = R\"walks(" +
                         text + delimiter + ";\n";
    // Written beside it and renamed, so that a build stopped midway leaves
    // no half file that looks made.
    std::string path = argv[1];
    std::string partial = path + ".partial";
    std::string error;
    if (!WriteFile(partial, source, error)) {
        std::fprintf(stderr, "doorlock-derive-walks: %s\n", error.c_str());
        return 1;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "doorlock-derive-walks: %s: %s\n", path.c_str(),
                     ErrorText(errno).c_str());
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
