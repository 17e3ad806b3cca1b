// First-order radiative correction to the electron spectrum with the squared
// mass ratio aem2 = param(5) kept in every term: ffm1 (F) and ggm1 (G).
//
// Both rescale x to z = x * (1 + aem2), form the electron velocity beta, six
// logarithms and the dilogarithms spence(u1), spence(u2) of two mass-dependent
// arguments, then a fixed Born factor of their own times a correction bracket.
// Below threshold (bet2 <= 0, possible only for param(8) under
// 2 * sqrt(aem2) / (1 + aem2)) beta is 0 and the unguarded divisions by beta
// make the result NaN.  param(8) enters through the range guard only.
// With x0 = 0 the 1/z^2 terms of ggm1 cancel near x = 1e-6, and its relative
// error grows there.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0    rest of (x0, 1)    true polylogs
//   ffm1      -                   3.3e-15 (0.7295)   3.3e-15 (0.7295)
//   ggm1      1.8e-12 (0.009747)  1.0e-12 (0.01231)  1.0e-12 (0.01231)
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_FIRST_ORDER_MASS_HPP
#define KOLVEX_SPECTRUM_FIRST_ORDER_MASS_HPP

#include "kolvex/polylog/spence.hpp"
#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

// Everything these formulas take they form themselves from x.
inline constexpr unsigned first_order_mass_needs = 0;

// What F and G share: the rescaled energy, the velocity, the logarithms that
// enter the brackets and the combination lsp of logarithms and dilogarithms.
struct Kinematics {
    double alme, z, beta, w, lq, lz, lc, ld, lsp;
};

// The rescaled energy z and the velocity beta (0 below threshold).
struct Velocity {
    double z, beta;
};

inline Velocity velocity(double x, const double *param) {
    const double aem2 = slot(param, 5);
    const double z = x * (1 + aem2);
    const double bet2 = 1 - 4 * aem2 / sq(z);
    return {z, bet2 > 0 ? std::sqrt(bet2) : 0.0};
}

// The arguments of the two dilogarithms, spence(u1) and spence(u2).
struct MassDilogArgs {
    double u1, u2;
};

inline MassDilogArgs mass_dilog_args(double x, const double *param) {
    const auto [z, beta] = velocity(x, param);
    const double u1 = (1 - beta) * (2 - (1 + beta) * z)
                      / ((1 + beta) * (2 - (1 - beta) * z));
    const double u2 = (2 - (1 + beta) * z) / (2 - (1 - beta) * z);
    return {u1, u2};
}

// The kinematics given sp1 = spence(u1) and sp2 = spence(u2).
inline Kinematics kinematics_with(double x, const double *param, double sp1, double sp2) {
    const double aem2 = slot(param, 5);
    const double alme = slot(param, 6);
    const auto [z, beta] = velocity(x, param);
    // 1 - z + aem2 as the product it equals, which keeps its digits as x nears 1
    const double q2mu = (1 - x) * (1 + aem2);

    const double lq = std::log(q2mu);
    const double lz = std::log(z);
    const double la = std::log((1 + beta) / (2 * beta));
    const double lb = std::log((2 - z * (1 - beta)) / (2 * beta));
    const double lc = std::log((1 + beta) / 2);
    const double ld = std::log((2 - z * (1 - beta)) / 2);

    const double lsp = alme * (lq - lz + la + lb)
                       + (lq - 2 * lz + 2 * lc + 4 * lb) * (lc + lz) + 2 * sp1 - 2 * sp2;
    // From beta, not bet2, so w = 1 below threshold.
    const double w = 1 - sq(beta);
    return {alme, z, beta, w, lq, lz, lc, ld, lsp};
}

inline Kinematics kinematics(double x, const double *param) {
    const MassDilogArgs u = mass_dilog_args(x, param);
    return kinematics_with(x, param, polylog::spence(u.u1), polylog::spence(u.u2));
}

inline double ffm1(const Kinematics &k, const double *param) {
    const auto [alme, z, beta, w, lq, lz, lc, ld, lsp] = k;

    const double fborn = 3 - 2 * z + 0.25 * z * (3 * z - 4) * w;
    const double pf = 5 * sq(sq(z)) / 384 * cube(w) - 0.25 * cube(z) * sq(w)
                      + 3 * 0.03125 * sq(z) * w * (3 - 12 * beta + sq(beta))
                      + z * (2 * beta + q(2, 3) + (beta + 1.5) * w)
                      - (20 + 12 * beta + 19 * w) / 8 + 2 / z + q(5, 6) / sq(z);

    const double born_logs = fborn * (2 * lsp / beta
                               + lq * (sq(z) * w - 4 * (1 + z * beta)) / (2 * z * beta)
                               + ld * (4 - sq(z) * w) / (z * beta));
    const double pf_logs = pf * (2 * lz + alme + 2 * lc) / beta;
    const double lcz_term = (lc + lz) * (3 + 2 * z * (sq(beta) - 3) + 2.25 * sq(z) * w);
    const double born_poly = fborn * (-q(11, 18) * z * w + q(22, 27) * sq(beta) - q(2, 9));
    const double z_poly = z * (-q(22, 27) * sq(sq(beta)) + 0.5 * sq(beta) - q(11, 6));
    const double beta_poly = q(22, 9) * (3 - sq(beta));
    const double inv_z = q(22, 3) / z;
    const double f1zz =
        born_logs + pf_logs + lcz_term + born_poly + z_poly + beta_poly - inv_z;

    return slot(param, 7) * f1zz * sq(z) * beta * (1 + slot(param, 5));
}

inline double ggm1(const Kinematics &k, const double *param) {
    const auto [alme, z, beta, w, lq, lz, lc, ld, lsp] = k;

    const double gborn = beta * (1 - 2 * z + 0.75 * sq(z) * w);
    const double pg = 5 * sq(sq(z)) / 384 * cube(w)
                      + 0.125 * cube(z) * sq(w) * (1 - 3 * sq(beta))
                      + 3 * 0.03125 * sq(z) * w * (15 * sq(beta) - 11 - 12 * cube(beta))
                      + z * (2 * beta + q(2, 3) + (0.5 * sq(beta) - 2 * beta + 1.5) * w)
                      - 3.5 - 0.5 * beta + (0.5 * beta + 2.125) * w - q(1, 6) / sq(z);
    const double mg = cube(z) * sq(w) * (1 - 19 * sq(beta)) / -48
                      + sq(z) * w * (0.25 - 1.25 * sq(beta) - 1.5 * cube(beta))
                      + z * (4 * beta - (1.25 + 4 * beta + 0.75 * sq(beta)) * w)
                      + q(16, 3) - 2 * beta - 2 * w * (1 - beta) - (5 + sq(beta)) / z
                      + 4 / sq(z) - q(4, 3) / cube(z);
    const double ng = -q(5, 144) * sq(z) * sq(w) / sq(beta) - q(10, 27) * z * w / sq(beta)
                      - q(55, 54) + q(203, 162) / sq(beta);

    const double born_logs = gborn * (2 * lsp / beta - 4 * ld);
    const double pg_logs = pg * (2 * lz + alme + 2 * lc) / sq(beta);
    const double lcz_term = beta * (lc + lz) * (1 - 4 * z + 2.25 * sq(z) * w);
    const double mg_logs = mg * (lq - 2 * ld) / sq(beta);
    const double ng_born = ng * gborn;
    const double z_poly = z / 81 * (17 / beta - 195 * beta);
    const double beta_poly = q(1, 324) * (595 / beta - 1923 * beta);
    const double inv_z = q(10, 3) / (z * beta);
    const double inv_z2 = 1 / (sq(z) * beta);
    const double g1zz = born_logs + pg_logs + lcz_term + mg_logs + ng_born + z_poly
                        - beta_poly + inv_z - inv_z2;

    return slot(param, 7) * g1zz * sq(z) * beta * (1 + slot(param, 5));
}


inline double ffm1(const Point &p, const double *param) {
    return ffm1(kinematics(p.x, param), param);
}
inline double ggm1(const Point &p, const double *param) {
    return ggm1(kinematics(p.x, param), param);
}

struct ffm1_term {
    static constexpr unsigned needs = first_order_mass_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const MassDilogArgs u = mass_dilog_args(p.x, param);
        pair_with(p.x, param, polylog::spence(u.u1), polylog::spence(u.u2), fg);
    }
    // The same given sp1 = spence(u1) and sp2 = spence(u2), for a caller that
    // sums the dilogarithms of many points together (kolvex/terms.hpp).
    static void pair_with(double x, const double *param, double sp1, double sp2, double *fg) {
        const Kinematics k = kinematics_with(x, param, sp1, sp2);
        fg[0] = ffm1(k, param);
        fg[1] = ggm1(k, param);
    }
};

}  // namespace kolvex::spectrum

#endif
