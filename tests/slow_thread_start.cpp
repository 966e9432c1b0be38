// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded with LD_PRELOAD by a test: every thread the main thread starts
// runs at once, while the main thread waits half a second before it goes on,
// so that each window between two of the program's start-up steps is wide.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*run)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    int created = real(thread, attributes, run, argument);
    if (syscall(SYS_gettid) == getpid()) {
        timespec wait = {0, 500'000'000};
        nanosleep(&wait, nullptr);
    }
    return created;
}
