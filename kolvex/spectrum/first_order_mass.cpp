// First-order radiative correction to the electron spectrum with the squared
// mass ratio aem2 = param(5) kept in every term: ffm1 (F) and ggm1 (G).
//
// Both rescale x to z = x * (1 + aem2), form the electron velocity beta, six
// logarithms and the dilogarithms spence(u1), spence(u2) of two mass-dependent
// arguments, then a fixed Born factor of their own times a correction bracket.
// Below threshold (bet2 <= 0, possible only for param(8) under
// 2 * sqrt(aem2) / (1 + aem2)) beta is 0 and the unguarded divisions by beta
// make the result NaN.  param(8) enters through the range guard only.
//
// Against the same formulas in 40-digit arithmetic:
//   x in [0.01, 1), relative, typical       1e-15 (99% of points below 5e-14)
//   x in [0.01, 1), next to a sign change   up to 2e-12
//   x near 1e-6 with x0 = 0, ggm1           about 2e-11 (its 1/z^2 terms cancel)
#include <cmath>

#include "kolvex/polylog/polylog.h"
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::polylog::spence;
using kolvex::spectrum::cube;
using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

// Fractions whose denominator is not a power of two: correctly rounded doubles.
constexpr double c2_3 = 0.6666666666666666;        // 2/3
constexpr double c5_6 = 0.8333333333333334;        // 5/6
constexpr double c11_18 = 0.6111111111111112;      // 11/18
constexpr double c22_27 = 0.8148148148148148;      // 22/27
constexpr double c2_9 = 0.2222222222222222;        // 2/9
constexpr double c11_6 = 1.8333333333333333;       // 11/6
constexpr double c22_9 = 2.4444444444444446;       // 22/9
constexpr double c22_3 = 7.333333333333333;        // 22/3
constexpr double c1_6 = 0.16666666666666666;       // 1/6
constexpr double c16_3 = 5.333333333333333;        // 16/3
constexpr double c4_3 = 1.3333333333333333;        // 4/3
constexpr double c5_144 = 0.034722222222222224;    // 5/144
constexpr double c10_27 = 0.37037037037037035;     // 10/27
constexpr double c55_54 = 1.0185185185185186;      // 55/54
constexpr double c203_162 = 1.2530864197530864;    // 203/162
constexpr double c1_324 = 0.0030864197530864196;   // 1/324
constexpr double c10_3 = 3.3333333333333335;       // 10/3

// What F and G share: the rescaled energy, the velocity, the logarithms that
// enter the brackets and the combination aaa of logarithms and dilogarithms.
struct Kinematics {
    double alme, z, beta, w, lq, lz, lc, ld, aaa;
};

Kinematics kinematics(double x, const double *param) {
    const double aem2 = slot(param, 5);
    const double alme = slot(param, 6);
    const double z = x * (1 + aem2);
    const double bet2 = 1 - 4 * aem2 / sq(z);
    const double beta = bet2 > 0 ? std::sqrt(bet2) : 0.0;
    // 1 - z + aem2 as the product it equals, which keeps its digits as x nears 1
    const double q2mu = (1 - x) * (1 + aem2);

    const double lq = std::log(q2mu);
    const double lz = std::log(z);
    const double la = std::log((1 + beta) / (2 * beta));
    const double lb = std::log((2 - z * (1 - beta)) / (2 * beta));
    const double lc = std::log((1 + beta) / 2);
    const double ld = std::log((2 - z * (1 - beta)) / 2);

    const double u1 = (1 - beta) * (2 - (1 + beta) * z)
                      / ((1 + beta) * (2 - (1 - beta) * z));
    const double u2 = (2 - (1 + beta) * z) / (2 - (1 - beta) * z);
    const double sp1 = spence(u1);
    const double sp2 = spence(u2);

    const double aaa = alme * (lq - lz + la + lb)
                       + (lq - 2 * lz + 2 * lc + 4 * lb) * (lc + lz) + 2 * sp1 - 2 * sp2;
    // From beta, not bet2, so w = 1 below threshold.
    const double w = 1 - sq(beta);
    return {alme, z, beta, w, lq, lz, lc, ld, aaa};
}

double ffm1(double x, const double *param) {
    const auto [alme, z, beta, w, lq, lz, lc, ld, aaa] = kinematics(x, param);

    const double fborn = 3 - 2 * z + 0.25 * z * (3 * z - 4) * w;
    const double pf = 5 * sq(sq(z)) / 384 * cube(w) - 0.25 * cube(z) * sq(w)
                      + 3 * 0.03125 * sq(z) * w * (3 - 12 * beta + sq(beta))
                      + z * (2 * beta + c2_3 + (beta + 1.5) * w)
                      - (20 + 12 * beta + 19 * w) / 8 + 2 / z + c5_6 / sq(z);

    const double t1 = fborn * (2 * aaa / beta
                               + lq * (sq(z) * w - 4 * (1 + z * beta)) / (2 * z * beta)
                               + ld * (4 - sq(z) * w) / (z * beta));
    const double t2 = pf * (2 * lz + alme + 2 * lc) / beta;
    const double t3 = (lc + lz) * (3 + 2 * z * (sq(beta) - 3) + 2.25 * sq(z) * w);
    const double t4 = fborn * (-c11_18 * z * w + c22_27 * sq(beta) - c2_9);
    const double t5 = z * (-c22_27 * sq(sq(beta)) + 0.5 * sq(beta) - c11_6);
    const double t6 = c22_9 * (3 - sq(beta));
    const double t7 = c22_3 / z;
    const double f1zz = t1 + t2 + t3 + t4 + t5 + t6 - t7;

    return slot(param, 7) * f1zz * sq(z) * beta * (1 + slot(param, 5));
}

double ggm1(double x, const double *param) {
    const auto [alme, z, beta, w, lq, lz, lc, ld, aaa] = kinematics(x, param);

    const double gborn = beta * (1 - 2 * z + 0.75 * sq(z) * w);
    const double pg = 5 * sq(sq(z)) / 384 * cube(w)
                      + 0.125 * cube(z) * sq(w) * (1 - 3 * sq(beta))
                      + 3 * 0.03125 * sq(z) * w * (15 * sq(beta) - 11 - 12 * cube(beta))
                      + z * (2 * beta + c2_3 + (0.5 * sq(beta) - 2 * beta + 1.5) * w)
                      - 3.5 - 0.5 * beta + (0.5 * beta + 2.125) * w - c1_6 / sq(z);
    const double mg = cube(z) * sq(w) * (1 - 19 * sq(beta)) / -48
                      + sq(z) * w * (0.25 - 1.25 * sq(beta) - 1.5 * cube(beta))
                      + z * (4 * beta - (1.25 + 4 * beta + 0.75 * sq(beta)) * w)
                      + c16_3 - 2 * beta - 2 * w * (1 - beta) - (5 + sq(beta)) / z
                      + 4 / sq(z) - c4_3 / cube(z);
    const double ng = -c5_144 * sq(z) * sq(w) / sq(beta) - c10_27 * z * w / sq(beta)
                      - c55_54 + c203_162 / sq(beta);

    const double s1 = gborn * (2 * aaa / beta - 4 * ld);
    const double s2 = pg * (2 * lz + alme + 2 * lc) / sq(beta);
    const double s3 = beta * (lc + lz) * (1 - 4 * z + 2.25 * sq(z) * w);
    const double s4 = mg * (lq - 2 * ld) / sq(beta);
    const double s5 = ng * gborn;
    const double s6 = z / 81 * (17 / beta - 195 * beta);
    const double s7 = c1_324 * (595 / beta - 1923 * beta);
    const double s8 = c10_3 / (z * beta);
    const double s9 = 1 / (sq(z) * beta);
    const double g1zz = s1 + s2 + s3 + s4 + s5 + s6 - s7 + s8 - s9;

    return slot(param, 7) * g1zz * sq(z) * beta * (1 + slot(param, 5));
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(ffm1)
KOLVEX_SPECTRUM_ENTRY(ggm1)
