// Linear templates: the bin integrals of a spectrum for any Michel parameters,
// from six basis rows integrated once.  Header-only; C++17.
//
//   const kolvex::Spectrum s(kolvex::physical_param(), {kolvex::Term::ffm0, kolvex::Term::ffm1});
//   std::vector<double> basis(kolvex::template_rows * (n_edges - 1));
//   kolvex::templates(s, edges, n_edges, basis.data());
//   // basis[row * bins + bin], rows F0, F_rho, F_eta, G0, G_xi, G_xd:
//   // F_bins = F0 + rho F_rho + eta F_eta,  G_bins = G0 + xi G_xi + xi delta G_xd
//
// F is affine in (rho, eta) and G in (xi, xi delta): the Born terms are linear
// in them, the exponentiated term multiplies the massless Born F and G by a
// factor of its own, and no other term reads slots 1 to 4 of the parameter
// vector.  So the bin integrals of the spectrum at (rho, eta, xi, delta) =
// (0, 0, 0, 0), (1, 0, 1, 0) and (0, 1, 1, 1) give the rows by differences:
// the same three integrals and the same differences as Spectrum.templates of
// kolvex_spectrum, so that the rows are the same doubles (tests/native).  The
// integrals are those of kolvex::integrate (kolvex/integrate.hpp), with its
// tolerance and its edge checks; the density over a bin of x and of
// cos(theta) is then F_bins (c2 - c1) - charge P G_bins (c2^2 - c1^2) / 2.
#ifndef KOLVEX_TEMPLATES_HPP
#define KOLVEX_TEMPLATES_HPP

#include <cstddef>
#include <vector>

#include "kolvex/integrate.hpp"
#include "kolvex/physics.hpp"

namespace kolvex {

// The rows of the basis: F0, F_rho, F_eta, G0, G_xi, G_xd.
inline constexpr std::size_t template_rows = 6;

// The basis of the bin integrals of s over the n_edges - 1 bins of edges:
// basis[row * bins + bin], on up to `workers` threads (the same bits for every
// count).  Throws std::invalid_argument for edges that kolvex::integrate
// refuses.
inline void templates(const Spectrum &s, const double *edges, std::size_t n_edges,
                      double *basis, unsigned workers = 1) {
    integrate_detail::check_edges(s, edges, n_edges);
    const std::size_t bins = n_edges - 1;
    // (rho, eta, xi, delta) of the three spectra whose differences are the rows.
    constexpr double points[3][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 1}};
    std::vector<double> f(3 * bins), g(3 * bins);
    for (std::size_t k = 0; k < 3; ++k) {
        Params p = s.param();
        p.rhom = points[k][0];
        p.etam = points[k][1];
        p.chim = points[k][2];
        p.deltam = points[k][3];
        // s passed the composition rules: its terms with its aldp are a valid set.
        const Spectrum at(p, s.terms(), s.aldp(), true, s.evaluator(), s.sums_evaluator());
        integrate(at, edges, n_edges, f.data() + k * bins, g.data() + k * bins, workers);
    }
    const double *f0 = f.data(), *f1 = f0 + bins, *f2 = f1 + bins;
    const double *g0 = g.data(), *g1 = g0 + bins, *g2 = g1 + bins;
    for (std::size_t b = 0; b < bins; ++b) {
        basis[b] = f0[b];
        basis[bins + b] = f1[b] - f0[b];
        basis[2 * bins + b] = f2[b] - f0[b];
        basis[3 * bins + b] = g0[b];
        basis[4 * bins + b] = g1[b] - g0[b];
        basis[5 * bins + b] = g2[b] - g1[b];
    }
}

}  // namespace kolvex

#endif
