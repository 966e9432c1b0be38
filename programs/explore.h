// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-explore: every state the lock can reach, the properties that must
// never break, and the machine as a person sees it.
#pragma once

namespace programs {

int ExploreMain(int argc, char** argv);

} // namespace programs
