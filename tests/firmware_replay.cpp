// SPDX-License-Identifier: GPL-3.0-or-later
// firmware_replay: a scenario replayed on the firmware in virtual time, its
// time granted over the board's second UART, printed as doorlock-replay
// prints the same scenario: CI holds the two alike (docs/firmware.md).
//
//   firmware_replay [--dialogue] [--encoding=ENC] SCENARIO [--] PROGRAM [ARG]...
//
// PROGRAM is the firmware's launcher, build-firmware/doorlock-qemu. Exit 0
// once the scenario has run, 1 when PROGRAM could not be run through it, 2
// for a bad command line or a scenario that cannot be read or has a bad line
// (what comes before the line has run, as in the replay).
#include "programs/command_line.h"
#include "testing/granted.h"

#include <cstdio>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Usage(const std::string& error) {
    std::fprintf(stderr,
                 "firmware_replay: %s\nUsage: firmware_replay [--dialogue] [--encoding=ENC] "
                 "SCENARIO [--] PROGRAM [ARG]...\n",
                 error.c_str());
    return 2;
}

bool ReadScenario(const std::string& file, std::string& scenario) {
    std::ostringstream text;
    if (file == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return false;
        }
        text << in.rdbuf();
    }
    scenario = text.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool dialogue = false;
    TextEncoding encoding = TextEncoding::Cp949;
    const option options[] = {{"dialogue", no_argument, nullptr, 'd'},
                              {"encoding", required_argument, nullptr, 'e'},
                              {nullptr, 0, nullptr, 0}};
    // '+': the first operand ends the options, PROGRAM's own are its own.
    for (int got; (got = getopt_long(argc, argv, "+", options, nullptr)) != -1;) {
        if (got == 'd') {
            dialogue = true;
        } else if (got != 'e' || !programs::ParseTextEncoding(optarg, encoding)) {
            return Usage(got == 'e' ? "the encodings are cp949 and utf-8" : "unknown option");
        }
    }
    std::vector<std::string> operands(argv + optind, argv + argc);
    if (operands.size() > 1 && operands[1] == "--") {
        operands.erase(operands.begin() + 1);
    }
    if (operands.size() < 2) {
        return Usage("a scenario and a program are needed");
    }
    std::string scenario;
    if (!ReadScenario(operands[0], scenario)) {
        std::fprintf(stderr, "firmware_replay: %s cannot be read\n", operands[0].c_str());
        return 2;
    }
    test_helpers::GrantedRun run =
        test_helpers::RunGranted(scenario, {operands.begin() + 1, operands.end()}, encoding);
    const std::string& out = dialogue ? run.dialogue : run.transcript;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (!run.failure.empty()) {
        std::fprintf(stderr, "firmware_replay: %s\n%s", run.failure.c_str(), run.errors.c_str());
        return 1;
    }
    if (!run.scenarioError.empty()) {
        std::fprintf(stderr, "firmware_replay: %s\n", run.scenarioError.c_str());
        return 2;
    }
    return 0;
}
