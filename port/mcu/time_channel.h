// SPDX-License-Identifier: GPL-3.0-or-later
// The time channel: on the board's second UART a host may take the board's
// time into its own hands, so that a scenario runs on the board in virtual
// time, to the byte and the millisecond of doorlock-replay's run of it,
// however loaded the machine that runs the board is. Nothing of it is mixed
// into the console's bytes.
//
// One command a line, each answered before the host sends the next; ticks
// are milliseconds, bytes count the console's since start-up:
//   hold          from now on the clock is at 0 and moves only as granted;
//                 before the console has taken any input. Answer: held T W
//   wait B MS     once the console has taken B bytes and waits for more, MS
//                 pass, each phase due on the way running at its own tick.
//                 Answer: waited T W
//   end B         once the console has taken B bytes, the input ends: the
//                 pass it cuts short runs, then every countdown still counting
//                 runs out, on the held clock or the board's own. Answer:
//                 ended T W (so a launcher ends the board as its input ends)
// and while a wait or an end runs, before each alarm phase:
//   phase NAME T W   the countdown (as CountdownSignal names it) and its tick
// where T is the tick and W the bytes the console has written by then; a
// command that cannot be taken is answered "refused REASON", and so is
// every command after the end.
#pragma once

#include <cstddef>
#include <cstdint>

// How many of `capacity` bytes the console may take now, having taken
// `taken`: all, but none past the point of the grant that comes next.
std::size_t TimeChannelRoom(std::uint32_t taken, std::size_t capacity);

enum class TimeStep {
    None,      // nothing to run yet
    Ran,       // a command ran; look again
    InputEnds, // the console's input ends here
};
// Called where the console waits for input, having taken `taken` bytes:
// runs the next command, if it has come whole and its point has come.
TimeStep TimeChannelStep(std::uint32_t taken);

// Once the input has ended and every countdown has run out: the answer to
// the end; then every command refused, as nothing runs any more.
[[noreturn]] void TimeChannelEnded();
