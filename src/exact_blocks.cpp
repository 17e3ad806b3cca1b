// The exact evaluation of the terms over blocks of points (kolvex/lanes.hpp,
// lanes::evaluate_terms): bit for bit the entry points' values.  Per block,
// each point's logarithms from the C library's scalar logarithm, as the
// entry points form them, and the halves of its polylogarithms; their
// series for all the block's points at once, across vector lanes
// (lanes::fspens, lanes::chebyshev, lanes::trilog_series); ffm1's kinematics
// per point, its six logarithms scalar; then each term's formulas across the
// lanes (src/term_blocks.hpp).  Every quantity is the double that
// spectrum::point and spectrum::kinematics form.
//
// The formula headers are compiled here inside an unnamed namespace (as
// src/term_blocks.hpp includes them), as in the fast unit: no copy of theirs
// can be merged with the inline functions of the same name that callers of
// the header-only layer compile.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kolvex/catalogue.hpp"
#include "kolvex/lanes.hpp"

#include "term_blocks.hpp"

namespace {

// The term loops of the instruction set that the polylogarithms' series use
// (KOLVEX_LANES, read once, chooses both).
Lanes lanes_in_use() {
    const char *set = ::kolvex::lanes::instruction_set();
    if (std::strcmp(set, "avx512") == 0) return Lanes::avx512;
    if (std::strcmp(set, "avx2") == 0) return Lanes::avx2;
    if (std::strcmp(set, "sse2") == 0) return Lanes::sse2;
    return Lanes::scalar;
}

const std::array<TermLoop, kolvex::n_terms> &loops() {
    static const std::array<TermLoop, kolvex::n_terms> chosen = term_loops(lanes_in_use());
    return chosen;
}

// The halves of the polylogarithms of a block and their series' arguments
// and sums, a slot per point and kind of dilogarithm.
struct Halves {
    enum { of_x, of_1x, of_u1, of_u2, kinds };
    kolvex::polylog::SpenceParts spence[kinds][block];
    kolvex::polylog::TrilogS12Parts tri[block];
    double arg[kinds * block], f[kinds * block];
    double u[block], t[block], s[block];
    double cheb[2 * block], b[2 * block];
};

// The quantities the terms read at the n points of the block (the points
// outside the range at the stand-in x = 1/2): needs, those of the point,
// and ffm1's kinematics if mass.
void prepare(Block &b, Halves &h, std::size_t n, const double *param, unsigned needs, bool mass) {
    namespace pl = kolvex::polylog;
    enum { of_x = Halves::of_x, of_1x = Halves::of_1x, of_u1 = Halves::of_u1,
           of_u2 = Halves::of_u2, kinds = Halves::kinds };
    const bool want[kinds] = {(needs & sp::need_spx) != 0, (needs & sp::need_sp1x) != 0, mass,
                              mass};
    const bool tri = (needs & sp::need_tri) != 0;
    std::size_t c = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = b.inside[k] ? b.x[k] : 0.5;
        b.x[k] = x;
        const sp::Point p = sp::point_logs(x, param, needs);
        b.dlx[k] = p.dlx;
        b.dl1x[k] = p.dl1x;
        b.dlq[k] = p.dlq;
        b.fctr_massless[k] = p.fctr_massless;
        b.fctr_sqrt[k] = p.fctr_sqrt;
        if (want[of_x]) h.spence[of_x][k] = sp::spx_parts(p);
        if (want[of_1x]) h.spence[of_1x][k] = sp::sp1x_parts(p);
        if (mass) {
            const sp::MassDilogArgs a = sp::mass_dilog_args(x, param);
            h.spence[of_u1][k] = pl::spence_parts(a.u1, [a] { return std::log(a.u1); });
            h.spence[of_u2][k] = pl::spence_parts(a.u2, [a] { return std::log(a.u2); });
        }
        if (tri) {
            h.tri[k] = sp::tri_parts(p);
            h.u[k] = h.tri[k].u;
            if (h.tri[k].kind == pl::TrilogS12Parts::reflected) {
                h.cheb[c++] = h.tri[k].li2_y.y;
                h.cheb[c++] = h.tri[k].li2_1my.y;
            }
        }
    }
    // Kind by kind, so that a batch of lanes holds series of like length.
    std::size_t m = 0;
    for (int j = 0; j < kinds; ++j)
        if (want[j])
            for (std::size_t k = 0; k < n; ++k) h.arg[m++] = h.spence[j][k].arg;
    ::kolvex::lanes::fspens(h.arg, h.f, m);
    if (tri) {
        ::kolvex::lanes::trilog_series(h.u, h.t, h.s, n);
        ::kolvex::lanes::chebyshev(h.cheb, h.b, c);
    }
    double sp_u[2][block];
    double *li2[kinds] = {b.spx, b.sp1x, sp_u[0], sp_u[1]};
    m = 0;
    for (int j = 0; j < kinds; ++j)
        if (want[j])
            for (std::size_t k = 0; k < n; ++k)
                li2[j][k] = pl::spence_finish(h.spence[j][k], h.f[m++]);
    if (tri) {
        c = 0;
        for (std::size_t k = 0; k < n; ++k) {
            double b_y = 0.0, b_1my = 0.0;
            if (h.tri[k].kind == pl::TrilogS12Parts::reflected) {
                b_y = h.b[c++];
                b_1my = h.b[c++];
            }
            const pl::TrilogS12 v = pl::trilog_s12_finish(h.tri[k], h.t[k], h.s[k], b_y, b_1my);
            b.trix[k] = v.trilog;
            b.s12x[k] = v.s12;
        }
    }
    if (mass)
        for (std::size_t k = 0; k < n; ++k) {
            const sp::Kinematics kin = sp::kinematics_with(b.x[k], param, sp_u[0][k], sp_u[1][k]);
            b.z[k] = kin.z;
            b.beta[k] = kin.beta;
            b.w[k] = kin.w;
            b.ln[0][k] = kin.lq;
            b.ln[1][k] = kin.lz;
            b.ln[4][k] = kin.lc;
            b.ln[5][k] = kin.ld;
            b.lsp[k] = kin.lsp;
            b.exact_kin[k] = b.inside[k] && !(kin.beta > 0);
        }
}

// The terms at up to `block` points: their rows, or (sums) each row's sum.
void evaluate_block(Block &b, Halves &h, const ::kolvex::Term *terms, std::size_t m,
                    const double *param, double aldp, const double *x, std::size_t n, bool sums,
                    double *fg) {
    namespace td = kolvex::terms_detail;
    unsigned needs = 0;
    bool mass = false;
    for (std::size_t i = 0; i < m; ++i) {
        if (terms[i] == Term::ffm1) mass = true;
        needs |= td::needs(terms[i]);
    }
    for (std::size_t k = 0; k < n; ++k) {
        b.x[k] = x[k];
        b.inside[k] = sp::inside_range(x[k], param);
    }
    prepare(b, h, n, param, needs, mass);
    for (std::size_t i = 0; i < m; ++i)
        loops()[static_cast<std::size_t>(terms[i])](b, i, n, param, aldp);
    (sums ? put_sums : put_rows)(b, terms, m, param, aldp, x, n, needs, mass, fg);
}

// The rows, or their sums, of the n points, block by block.
void evaluate(const Term *terms, std::size_t m, const double *param, double aldp,
              const double *x, std::size_t n, bool sums, double *fg) {
    static thread_local Block b;  // some 200 kB: not on the stack
    static thread_local Halves h;
    const std::size_t per_point = sums ? 2 : 2 * m;
    for (std::size_t start = 0; start < n; start += block) {
        const std::size_t len = std::min(block, n - start);
        evaluate_block(b, h, terms, m, param, aldp, x + start, len, sums, fg + start * per_point);
    }
}

}  // namespace

namespace kolvex::lanes {

void evaluate_terms(const Term *terms, std::size_t m, const double *param, double aldp,
                    const double *x, std::size_t n, double *fg) {
    evaluate(terms, m, param, aldp, x, n, false, fg);
}

void evaluate_sums(const Term *terms, std::size_t m, const double *param, double aldp,
                   const double *x, std::size_t n, double *fg) {
    evaluate(terms, m, param, aldp, x, n, true, fg);
}

}  // namespace kolvex::lanes
