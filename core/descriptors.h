// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing a descriptor in whatever mode it was inherited: a
// non-blocking one is waited on until ready, a short write goes on after the
// bytes already written.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// Up to `capacity` bytes, at least one; 0 at the end of input. -1 with errno
// on a failure. With `wakeFd` (a pipe's read end) readable first, -1 with
// errno ECANCELED.
long ReadSome(int fd, char* buffer, std::size_t capacity, int wakeFd = -1);

// Every byte, in order; 0, or the errno of the failure.
int WriteAll(int fd, const char* data, std::size_t size);

// `bytes` as the whole of the file at `path`, made or emptied first; false,
// with "PATH: reason" in `error`, if it cannot be written.
bool WriteFile(const std::string& path, const std::string& bytes, std::string& error);

// A file in memory holding `bytes`, open for reading from its start; -1
// if none can be made. The caller closes it.
int MemoryFileOf(const std::string& bytes);

// The reason for an errno, as strerror gives it, safe from any thread.
std::string ErrorText(int error);

// Standard descriptors closed at start-up get /dev/null in their place, so no
// file opened later takes their number and receives the dialogue.
void GuardStandardDescriptors();
bool StandardDescriptorWasClosed(int fd);

// The signals that end a program as a person or the system sends them:
// Ctrl-C, SIGTERM, a hangup, Ctrl-\.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
sigset_t EndingSignalSet();

// The signal's default action, done: for an ending signal a death by that
// signal itself, so that the caller (a shell loop) sees it; for a stop
// (SIGTSTP) the return once the program goes on, the signal blocked again.
// Safe in a signal handler.
void RaiseWithDefaultAction(int signal);
