// Whether the AVX2 kernels run. Built without -mavx2, like everything outside the *_wide files:
// the compiler may use AVX2 anywhere in a file built for it, and this check runs on every CPU.
#include <cstdlib>
#include <cstring>

#include "wide_lanes.h"

namespace tarnwick::bc7 {

bool wide_lanes_ready() {
    static const bool ready = [] {
        const char* off = std::getenv("TW_BC7_NO_AVX2");
        if (off && *off && std::strcmp(off, "0") != 0) return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return ready;
}

}  // namespace tarnwick::bc7
