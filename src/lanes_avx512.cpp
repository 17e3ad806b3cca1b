// The polylogarithms' series across AVX-512 lanes (kolvex/lanes.hpp),
// compiled with that instruction set (-mavx512f) and called only where the
// processor has it (src/lanes.cpp).
#include "lanes_kernel.hpp"

KOLVEX_LANES_INSTANTIATE(avx512, xsimd::avx512f)
