// SPDX-License-Identifier: GPL-3.0-or-later
// The 64-bit atomics a Cortex-M3 has no instructions for, and its toolchain
// no library: each with interrupts masked, which makes it atomic on a
// processor with one core. The ticks stay 64 bits on the board, as on the
// host, so no count of milliseconds wraps while the lock stands.
#include "port/mcu/cortex_m.h"

#include <cstdint>

// The compiler calls these by these names for std::atomic<std::int64_t>.
extern "C" {

std::uint64_t __atomic_load_8(const volatile void* at, int) {
    InterruptsMasked masked;
    return *static_cast<const volatile std::uint64_t*>(at);
}

void __atomic_store_8(volatile void* at, std::uint64_t value, int) {
    InterruptsMasked masked;
    *static_cast<volatile std::uint64_t*>(at) = value;
}

std::uint64_t __atomic_exchange_8(volatile void* at, std::uint64_t value, int) {
    InterruptsMasked masked;
    auto* to = static_cast<volatile std::uint64_t*>(at);
    std::uint64_t was = *to;
    *to = value;
    return was;
}

std::uint64_t __atomic_fetch_add_8(volatile void* at, std::uint64_t value, int) {
    InterruptsMasked masked;
    auto* to = static_cast<volatile std::uint64_t*>(at);
    std::uint64_t was = *to;
    *to = was + value;
    return was;
}

} // extern "C"
