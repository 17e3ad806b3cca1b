// The polylogarithms' series across AVX2 lanes (kolvex/lanes.hpp),
// compiled with that instruction set (-mavx2) and called only where the
// processor has it (src/lanes.cpp).
#include "lanes_kernel.hpp"

KOLVEX_LANES_INSTANTIATE(avx2, xsimd::avx2)
