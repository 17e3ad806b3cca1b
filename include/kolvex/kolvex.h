/*
 * kolvex: electron energy spectrum of polarized muon decay, F(x) and G(x),
 * and its QED radiative corrections, term by term.
 *
 * The native entry points.  Every argument is passed by reference and only
 * read; every function returns one double, keeps no state, allocates nothing
 * and reports no error.  `param` points to the first of 11 consecutive doubles:
 *
 *   param[0] rho    param[1] eta    param[2] xi    param[3] delta
 *   param[4] (m_e/m_mu)^2           param[5] L, the large logarithm
 *   param[6] the coupling factor    param[7] x0, the lower end of the x range
 *   param[8..10] read by no function
 *
 * A spectrum function returns +0.0 for x <= x0 or x >= 1.  The names carry a
 * trailing underscore so that Fortran programs can call them as external
 * functions.  Any number of threads may call them at once.
 */
#ifndef KOLVEX_KOLVEX_H
#define KOLVEX_KOLVEX_H

#if defined(KOLVEX_BUILDING)
#  define KOLVEX_API __attribute__((visibility("default")))
#else
#  define KOLVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Born spectrum */
KOLVEX_API double fff0_(const double *x, const double *param);
KOLVEX_API double ggg0_(const double *x, const double *param);
KOLVEX_API double ffm0_(const double *x, const double *param);
KOLVEX_API double ggm0_(const double *x, const double *param);

/* First-order corrections without mass terms */
KOLVEX_API double ffl1_(const double *x, const double *param);
KOLVEX_API double ggl1_(const double *x, const double *param);
KOLVEX_API double fff1_(const double *x, const double *param);
KOLVEX_API double ggg1_(const double *x, const double *param);

/* First-order corrections with electron mass */
KOLVEX_API double ffm1_(const double *x, const double *param);
KOLVEX_API double ggm1_(const double *x, const double *param);

/* Second-order photonic corrections */
KOLVEX_API double ffl2_(const double *x, const double *param);
KOLVEX_API double ggl2_(const double *x, const double *param);
KOLVEX_API double fnl2_(const double *x, const double *param);
KOLVEX_API double gnl2_(const double *x, const double *param);

/* Third-order photonic leading logarithms */
KOLVEX_API double ffl3_(const double *x, const double *param);
KOLVEX_API double ggl3_(const double *x, const double *param);

/* Pair corrections, leading order */
KOLVEX_API double fns0_(const double *x, const double *param);
KOLVEX_API double gns0_(const double *x, const double *param);
KOLVEX_API double ffs0_(const double *x, const double *param);
KOLVEX_API double ggs0_(const double *x, const double *param);

/* Pair corrections, next order */
KOLVEX_API double fns1_(const double *x, const double *param);
KOLVEX_API double gns1_(const double *x, const double *param);
KOLVEX_API double ffs1_(const double *x, const double *param);
KOLVEX_API double ggs1_(const double *x, const double *param);

/* Third-order pair and interference terms */
KOLVEX_API double fffi_(const double *x, const double *param);
KOLVEX_API double gggi_(const double *x, const double *param);
KOLVEX_API double f3ns_(const double *x, const double *param);
KOLVEX_API double g3ns_(const double *x, const double *param);
KOLVEX_API double f3ss_(const double *x, const double *param);
KOLVEX_API double g3ss_(const double *x, const double *param);

/* Soft-pair and vacuum-polarization terms */
KOLVEX_API double ffsp_(const double *x, const double *aldp, const double *param);
KOLVEX_API double ggsp_(const double *x, const double *aldp, const double *param);
KOLVEX_API double ffvp_(const double *x, const double *param);
KOLVEX_API double ggvp_(const double *x, const double *param);

/* Exponentiated higher-order terms */
KOLVEX_API double fahe_(const double *x, const double *param);
KOLVEX_API double gahe_(const double *x, const double *param);

/* Polylogarithms */
KOLVEX_API double ddilog_(const double *x);
KOLVEX_API double trilog_(const double *x);
KOLVEX_API double s12_(const double *x);
KOLVEX_API double spence_(const double *x);
KOLVEX_API double fspens_(const double *x);

#ifdef __cplusplus
}
#endif

#endif /* KOLVEX_KOLVEX_H */
