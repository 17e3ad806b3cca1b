// Soft-pair and vacuum-polarization terms, second order in the coupling, times
// the threshold factor sqrt(1 - (x0/x)^2):
//   ffsp, ggsp  a cubic in ala = L + 2 aldp times a fixed x-polynomial, zero
//               from the pair threshold xxp (about 1 - 2 sqrt(aem2)) upwards;
//   ffvp, ggvp  a bracket cubic in L with ln(x) and the polylogarithms of the
//               double 1 - x.
// With aldp = 0 the L^3 terms of ffsp + ffvp (and of ggsp + ggvp) cancel.
//
// Closed formulas; no series of their own.  ffsp and ggsp are a few roundings
// from the exact cubic; ffvp and ggvp follow the single-precision series inside
// trilog and s12, which shows against the exact polylogarithms (worst near
// x = 0.5, from s12 there).
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)     true polylogs
//   ffsp      1.2e-05 (0.00967)  1.4e-15 (0.009767)  1.4e-15 (0.009767)
//   ggsp      1.2e-05 (0.00967)  1.4e-15 (0.009767)  1.4e-15 (0.009767)
//   ffvp      1.2e-05 (0.00967)  6.3e-14 (0.1647)    8.4e-11 (0.4999)
//   ggvp      1.2e-05 (0.00967)  9.1e-14 (0.01297)   1.8e-10 (0.4299)
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_SOFT_PAIR_VP_HPP
#define KOLVEX_SPECTRUM_SOFT_PAIR_VP_HPP

#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

inline constexpr unsigned soft_pair_needs = 0;
inline constexpr unsigned vacuum_polarization_needs =
    need_dlx | need_sp1x | need_tri | need_fctr_sqrt;

// Combinations of the held pi^2/6 and zeta(3), formed from them in double
// arithmetic at compile time.
constexpr double k61_18_z2 = q(61, 18) - zeta2;              // 61/18 - pi^2/6
constexpr double k8_3_z2 = q(8, 3) * zeta2;                  // (8/3) pi^2/6
constexpr double k2_z3 = 2 * zeta3;                          // 2 zeta(3)
constexpr double k397_54_z2 = q(397, 54) + q(4, 3) * zeta2;  // 397/54 + (4/3) pi^2/6
constexpr double k22_9_z2 = q(22, 9) * zeta2;                // (22/9) pi^2/6
constexpr double k4_3_z3 = q(4, 3) * zeta3;                  // (4/3) zeta(3)

// The pair threshold: (1 - 4 aem + 5 aem2) / (1 - 2 aem) / (1 + aem2).  A
// negative aem2 makes it NaN, and then no x is cut.
inline double threshold_xxp(double aem2) {
    const double aem = std::sqrt(aem2);
    return (1 - 4 * aem + 5 * aem2) / (1 - 2 * aem) / (1 + aem2);
}

// The bracket of ffsp and ggsp, a cubic in ala.
inline double soft_bracket(double ala) {
    return cube(ala) / 12 - q(2, 3) * sq(ala) + k61_18_z2 * ala - q(223, 27) + k8_3_z2
           + k2_z3;
}

// ffsp and ggsp below the pair threshold, given the bracket and fctr.
inline double ffsp_below(double x, const double *param, double fffsp, double fctr) {
    const double xpoly = x * x * (3 - 2 * x) * 4 / 3;
    return sq(slot(param, 7)) * (xpoly * fffsp) * fctr;
}

inline double ggsp_below(double x, const double *param, double gggsp, double fctr) {
    const double xpoly = x * x * (1 - 2 * x) * 4 / 3;
    return sq(slot(param, 7)) * (xpoly * gggsp) * fctr;
}

// From the pair threshold on both are zero; below it the bracket is that of
// ala = L + 2 aldp.  The threshold factor is taken only below the threshold.
inline double ffsp(const Point &p, double aldp, const double *param) {
    if (p.x >= threshold_xxp(slot(param, 5))) return 0.0;
    return ffsp_below(p.x, param, soft_bracket(slot(param, 6) + 2 * aldp),
                      fctr_sqrt(p.x, param));
}

inline double ggsp(const Point &p, double aldp, const double *param) {
    if (p.x >= threshold_xxp(slot(param, 5))) return 0.0;
    return ggsp_below(p.x, param, soft_bracket(slot(param, 6) + 2 * aldp),
                      fctr_sqrt(p.x, param));
}

struct ffsp_term {
    static constexpr unsigned needs = soft_pair_needs;
    static void pair(const Point &p, const double *param, double aldp, double *fg) {
        if (p.x >= threshold_xxp(slot(param, 5))) {
            fg[0] = fg[1] = 0.0;
            return;
        }
        const double bracket = soft_bracket(slot(param, 6) + 2 * aldp);
        const double fctr = fctr_sqrt(p.x, param);
        fg[0] = ffsp_below(p.x, param, bracket, fctr);
        fg[1] = ggsp_below(p.x, param, bracket, fctr);
    }
};

// The bracket of ffvp and ggvp, a cubic in alme.
inline double vp_bracket(double alme, double dlx, double sp1x, double trix,
                  double s12x) {
    return cube(alme) / -9
           + sq(alme) * (q(25, 18) - q(2, 3) * dlx)
           + alme * (q(38, 9) * dlx - k397_54_z2 - q(4, 3) * sq(dlx) - q(4, 3) * sp1x)
           + q(517, 27) - k8_3_z2 * dlx + k22_9_z2 + k4_3_z3
           - q(8, 3) * dlx * sp1x - q(265, 27) * dlx + q(38, 9) * sq(dlx)
           - q(8, 9) * cube(dlx) + q(38, 9) * sp1x - q(8, 3) * s12x + q(4, 3) * trix;
}

inline double ffvp(const Point &p, const double *param, double fffvp) {
    const double x = p.x, dlx = p.dlx, sp1x = p.sp1x;
    const double alme = slot(param, 6);
    const double x2 = x * x;
    const double w = x2 * (3 - 2 * x) * fffvp
                     - 2 * x2 * dlx * alme - 2 * x2 * sq(dlx) - 2 * x2 * sp1x
                     - (q(2, 3) / (1 - x)) * dlx + q(2, 3) * x * dlx + 7 * x2 * dlx
                     + q(2, 3) * dlx;
    return sq(slot(param, 7)) * w * p.fctr_sqrt;
}

inline double ggvp(const Point &p, const double *param, double gggvp) {
    const double x = p.x, dlx = p.dlx, sp1x = p.sp1x;
    const double alme = slot(param, 6);
    const double x2 = x * x;
    const double w = x2 * (1 - 2 * x) * gggvp
                     - q(2, 3) * x2 * dlx * alme - q(2, 3) * x2 * sq(dlx)
                     - q(2, 3) * x2 * sp1x
                     + (q(2, 3) / (1 - x)) * dlx - q(2, 3) * x * dlx
                     + q(13, 9) * x2 * dlx - q(2, 3) * dlx;
    return sq(slot(param, 7)) * w * p.fctr_sqrt;
}

inline double vp_bracket(const Point &p, const double *param) {
    return vp_bracket(slot(param, 6), p.dlx, p.sp1x, p.trix, p.s12x);
}

inline double ffvp(const Point &p, const double *param) { return ffvp(p, param, vp_bracket(p, param)); }
inline double ggvp(const Point &p, const double *param) { return ggvp(p, param, vp_bracket(p, param)); }

struct ffvp_term {
    static constexpr unsigned needs = vacuum_polarization_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const double bracket = vp_bracket(p, param);
        fg[0] = ffvp(p, param, bracket);
        fg[1] = ggvp(p, param, bracket);
    }
};

}  // namespace kolvex::spectrum

#endif
