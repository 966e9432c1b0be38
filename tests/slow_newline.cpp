// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded with LD_PRELOAD by a test: a line's end written alone to standard
// output waits a third of a second first, so that whatever another thread
// writes meanwhile, unguarded, lands on that line.
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
    using Write = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "fwrite"));
    if (stream == stdout && size * count == 1 && *static_cast<const char*>(data) == '\n') {
        ::usleep(300'000);
    }
    return real(data, size, count, stream);
}
