// SPDX-License-Identifier: GPL-3.0-or-later
// What the console runs between two values, and where a fault stops.
#include "target.h"

#include <cerrno>

// Set by the clock once it runs.
void (*DuePhasesBetweenValues)() = nullptr;

void StopForFault(const char*, ...) {
    for (;;) {
    }
}

// The C library's one hook that could take memory: the board has no heap.
// Nothing of the lock allocates, and an allocation fails rather than take
// the stack's room. (The library's other hooks are newlib's stubs, nosys.)
extern "C" void* _sbrk(int) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(-1);
}
