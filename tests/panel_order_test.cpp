// SPDX-License-Identifier: GPL-3.0-or-later
// The panel answers only once the clock, the traces and the countdown
// workers run: a press sent the moment the address is printed acts on a
// started clock. The program's start-up is slowed between its steps, so a
// press that came too early would be seen.
#include "program.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>

namespace {

using Json = nlohmann::json;

TEST(PanelOrder, APressAtOnceAfterTheAddressActsOnAStartedClock) {
    ProgramOptions options;
    options.args = {"--panel=127.0.0.1:0", "--encoding=utf-8"};
#ifndef DOORLOCK_SANITIZED
    // A sanitizer's runtime must be the first library loaded: there, the
    // press comes at once all the same, without the widened windows.
    options.setEnv = {"LD_PRELOAD=" SLOW_THREAD_START_LIBRARY};
#endif
    Program lock(DOORLOCK_BINARY, options);
    std::string said = lock.ErrorLine(milliseconds(20000));
    ASSERT_EQ(said.rfind("panel: http://127.0.0.1:", 0), 0u) << said;
    httplib::Client client("127.0.0.1", std::stoi(said.substr(said.rfind(':') + 1)));
    client.set_read_timeout(20, 0);
    // The first registration digit starts the registration countdown.
    httplib::Result pressed =
        client.Post("/api/pass", "{\"number_button\": 1}", "application/json");
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->status, 200);
    httplib::Result state = client.Get("/api/state");
    ASSERT_TRUE(state);
    Json read = Json::parse(state->body, nullptr, false);
    ASSERT_TRUE(read["countdowns"]["registration"].is_number()) << state->body;
    std::int64_t left = read["countdowns"]["registration"].get<std::int64_t>();
    EXPECT_GT(left, 0) << state->body;
    EXPECT_LE(left, 10000) << state->body;
    // A clock not yet started reads the machine's uptime.
    EXPECT_LT(read["tick"].get<std::int64_t>(), 60000)
        << "answered before the clock started: " << state->body;
    kill(lock.Pid(), SIGTERM);
    EXPECT_EQ(lock.Wait(milliseconds(20000)), 128 + SIGTERM);
}

} // namespace
