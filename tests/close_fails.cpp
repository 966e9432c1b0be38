// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded with LD_PRELOAD by a test: a trace file whose name holds
// "close-fails" is closed, and the close then fails with EDQUOT, as a full
// quota or a network file system reports it only there.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

extern "C" int fclose(std::FILE* file) {
    using Close = int (*)(std::FILE*);
    static Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
    char path[4096] = "";
    std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
    ssize_t size = readlink(link.c_str(), path, sizeof path - 1);
    bool fails = size > 0 && std::strstr(path, "close-fails") != nullptr;
    int closed = real(file);
    if (fails) {
        errno = EDQUOT;
        return EOF;
    }
    return closed;
}
