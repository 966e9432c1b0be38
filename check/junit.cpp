// SPDX-License-Identifier: GPL-3.0-or-later
// The results as JUnit XML.
#include "check/junit.h"

#include "check/report.h"
#include "core/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace check {

// Turns the checked scenarios into one XML testsuite and writes it to a descriptor opened
// beforehand. OpenJunit supplies the descriptor, Junit builds the whole text in memory, and
// WriteJunit sends and closes it. Names, differences and reports go through XmlEscaped, as they
// land in attributes or element text.
std::string Junit(const std::vector<Checked>& all, const std::string& program) {
    auto failures = std::count_if(all.begin(), all.end(),
                                  [](const Checked& checked) { return !checked.verdict.passed; });
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"doorlock-check " +
        XmlEscaped(program) + "\" tests=\"" + std::to_string(all.size()) + "\" failures=\"" +
        std::to_string(failures) + "\">\n";
    for (const Checked& checked : all) {
        // The time is the reference run's end, not a measured duration: an end of 20000 gives
        // 20.000000.
        xml += "  <testcase classname=\"doorlock-check\" name=\"" +
               XmlEscaped(checked.scenario.name) + "\" time=\"" +
               std::to_string(static_cast<double>(checked.reference.end) / 1000.0) + "\"";
        if (checked.verdict.passed) {
            xml += "/>\n";
        } else {
            xml += ">\n    <failure message=\"" + XmlEscaped(checked.verdict.difference) + "\">" +
                   XmlEscaped(ScenarioReport(checked)) + "</failure>\n  </testcase>\n";
        }
    }
    return xml + "</testsuite>\n";
}

int OpenJunit(const std::string& path, std::string& error) {
    if (path == "-") {
        return STDOUT_FILENO;
    }
    // O_TRUNC empties an existing file here, before there are results to put in it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = path + ": " + ErrorText(errno);
    }
    return fd;
}

bool WriteJunit(int fd, const std::string& path, const std::string& xml, std::string& error) {
    int failed = WriteAll(fd, xml.data(), xml.size());
    // The file is closed even after a failed write, but the first error is kept; a failing close
    // counts too, since some file systems report lost writes only then.
    if (fd != STDOUT_FILENO && ::close(fd) != 0 && failed == 0) {
        failed = errno;
    }
    if (failed != 0) {
        error = (path == "-" ? "standard output" : path) + ": " + ErrorText(failed);
        return false;
    }
    return true;
}

} // namespace check
