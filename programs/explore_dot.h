// SPDX-License-Identifier: GPL-3.0-or-later
// Graphviz's dot drawing doorlock-explore's machine as SVG: a separate
// program, given the DOT text on its standard input and stopped if it takes
// too long.
#pragma once

#include <string>

namespace programs {

// dot is stopped after this long; a picture doorlock-explore draws takes a
// fraction of a second.
constexpr int kDotSeconds = 10;

// Draws `dot` into `path`; false, with one line on standard error saying
// why (dot missing, stopped, ended by a signal, failed), naming the picture
// as `drawing` says it and the smaller view to ask for, `smaller`.
bool DrawWithDot(const std::string& dot, const std::string& path, const std::string& drawing,
                 const std::string& smaller);

} // namespace programs
