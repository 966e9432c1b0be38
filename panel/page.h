// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's page: HTML, CSS and JavaScript in one text, compiled in.
#pragma once

#include <string>

const std::string& PanelPage();
