"""The 36 spectrum formulas of the library transcribed into mpmath (40 digits).

What this checks is rounding, not the formulas: each function here is the
library's formula written out again term by term, with the stored constants as
the library holds them (the doubles of the decimal literals and the correctly
rounded doubles of the fractions), evaluated in 40 digits from the same double
inputs.  The difference between a function of the library and its twin here is
therefore the rounding of the double evaluation.  A wrong term or a wrong held
constant is copied into both and does not show; that is caught by the quoted
reference values (tests/reference.txt, `check_references`), the physics
identities of the family tests, and `soft_vp_exact` and `gnl2_true`, the
formulas here written with exact constants.

Every operation on the double inputs x, aldp and param is carried out in 40
digits, except that each polylogarithm is handed the double argument the
library forms (the double 1 - x, not the exact one); `ffm0` and `ggm0` can be
asked to take x^2 - x0^2 as the double the library forms too.  Which
polylogarithm values the formulas see is chosen by a provider:

- `TruePolylogs`: the true Li2, Li3 and S1,2 of that argument, in 40 digits;
- `DoublePolylogs`: the double results of the library's own `spence`,
  `trilog` and `s12`, so that a comparison measures the rounding of the
  spectrum formula alone.

It imports neither the library nor the tests: the tests (through pytest's
`pythonpath`) and the tools (as `reference.spectrum_mp`) share it.
"""

import functools
import inspect

from mpmath import mp, mpf

mp.dps = 40


def q(num, den):
    """A stored fraction: the correctly rounded double of num / den."""
    return mpf(num / den)


def D(v):
    """A stored decimal literal, as the double it denotes."""
    return mpf(v)


ZETA3_TABLE = 1.2020569031595942  # the clamp value of trilog and s12


def _li2(u):
    return mp.re(mp.polylog(2, u))


def _s12(u):
    """Nielsen S1,2(u) = (1/2) int_0^u ln(1 - t)^2 / t dt for u < 1."""
    if abs(u) <= 0.5:
        # sum over n >= 2 of H(n-1) u^n / n^2
        total, harmonic, power, n = mpf(0), mpf(1), u * u, 2
        while True:
            term = harmonic * power / (n * n)
            total += term
            if abs(term) < abs(total) * mpf(10) ** (-mp.dps - 5) or term == 0:
                return total
            harmonic += mpf(1) / n
            power *= u
            n += 1
    # the reflection S1,2(u) = zeta(3) + ln(1-u) Li2(1-u) + ln(u) ln(1-u)^2 / 2 - Li3(1-u)
    v = 1 - u
    return (mp.zeta(3) + mp.log(v) * _li2(v) + mp.log(u) * mp.log(v) ** 2 / 2
            - mp.polylog(3, v))


def _clamped(u, on_unit_interval):
    """0 for u <= 0 and the held zeta(3) for u >= 1, as trilog and s12 give."""
    if u <= 0:
        return mpf(0)
    if u >= 1:
        return mpf(ZETA3_TABLE)
    return on_unit_interval(u)


class TruePolylogs:
    """Li2 (real part), Li3 and S1,2 in 40 digits, with the clamps of the
    library's trilog and s12 outside (0, 1)."""

    @staticmethod
    def spence(u):
        return _li2(mpf(u))

    @staticmethod
    def trilog(u):
        return _clamped(mpf(u), lambda v: mp.polylog(3, v))

    @staticmethod
    def s12(u):
        return _clamped(mpf(u), _s12)


class DoublePolylogs:
    """The library's double polylogarithms at the double nearest the argument."""

    def __init__(self, module):
        self._m = module

    def spence(self, u):
        return mpf(self._m.spence(float(u)))

    def trilog(self, u):
        return mpf(self._m.trilog(float(u)))

    def s12(self, u):
        return mpf(self._m.s12(float(u)))


def _outside(x, p):
    return x <= p[7] or x >= 1.0


def _guarded(formula):
    """The range guard of the spectrum functions: 0 outside (x0, 1)."""
    @functools.wraps(formula)
    def guarded(x, p, pl=None, **options):
        return mpf(0) if _outside(x, p) else formula(x, p, pl, **options)
    return guarded


def _fctr_sqrt(x, p):
    return mp.sqrt(1 - (mpf(p[7]) / x) ** 2)


def _one_minus(x):
    """The double 1 - x that the library hands its polylogarithms."""
    return mpf(1.0 - x)


# ---- Born spectrum --------------------------------------------------------

@_guarded
def fff0(x, p, pl=None):
    x = mpf(x)
    fis = x * (1 - x) + q(2, 9) * p[0] * (4 * x**2 - 3 * x)
    return fis * (6 * x)


@_guarded
def ggg0(x, p, pl=None):
    x = mpf(x)
    fas = q(1, 3) * p[2] * x * ((1 - x) + q(2, 3) * p[3] * (4 * x - 3))
    return -(fas * (6 * x))


def _pe2(x, x0, double_pe2):
    """x^2 - x0^2; as the double the library forms if double_pe2 (just above
    x0 it carries the whole rounding of the two squares)."""
    return mpf(x * x - x0 * x0) if double_pe2 else mpf(x) ** 2 - mpf(x0) ** 2


@_guarded
def ffm0(x, p, pl=None, double_pe2=False):
    pe2, x = _pe2(x, p[7], double_pe2), mpf(x)
    rhom, etam, aem2, x0 = mpf(p[0]), mpf(p[1]), mpf(p[4]), mpf(p[7])
    fis = x * (1 - x) + q(2, 9) * rhom * (4 * x**2 - 3 * x - x0**2) + etam * x0 * (1 - x)
    wac = 6 * (1 + aem2) ** 4 * mp.sqrt(pe2)
    return fis * wac


@_guarded
def ggm0(x, p, pl=None, double_pe2=False):
    pe2, x = _pe2(x, p[7], double_pe2), mpf(x)
    chim, deltam, aem2, x0 = mpf(p[2]), mpf(p[3]), mpf(p[4]), mpf(p[7])
    pe = mp.sqrt(pe2)
    fas = q(1, 3) * chim * pe * ((1 - x) + q(2, 3) * deltam * ((4 * x - 3) + mp.sqrt(1 - x0**2) - 1))
    wac = 6 * (1 + aem2) ** 4 * pe
    return -(fas * wac)


# ---- first order without mass terms --------------------------------------

PI2_3_FIRST = D(3.28986813369646)


def _first_order_common(x, p):
    x = mpf(x)
    alme = mpf(p[5])
    fctr = (1 - (mpf(p[7]) / x) ** 2) * (1 + mpf(p[4])) ** 4
    return x, alme, fctr


@_guarded
def ffl1(x, p, pl=None):
    x, alme, fctr = _first_order_common(x, p)
    rxl = (alme / 2) * (2 * mp.log((1 - x) / x) + mpf(1.5))
    flks = (6 - 4 * x) * rxl + ((1 - x) / (3 * x**2)) * (alme / 2) * (5 + 17 * x - 34 * x**2)
    return flks * p[6] * x**2 * fctr


@_guarded
def ggl1(x, p, pl=None):
    x, alme, fctr = _first_order_common(x, p)
    rxl = (alme / 2) * (2 * mp.log((1 - x) / x) + mpf(1.5))
    glks = (2 - 4 * x) * rxl - ((1 - x) / (3 * x**2)) * (alme / 2) * (1 + x + 34 * x**2)
    return glks * p[6] * x**2 * fctr


def _rx(xd, x, alme2, alx, pl):
    return (2 * pl.spence(xd) - PI2_3_FIRST - 2
            + alme2 * (2 * mp.log((1 - x) / x) + mpf(1.5))
            - (2 * alx - 1) * alx + (3 * alx - 1 - 1 / x) * mp.log(1 - x))


@_guarded
def fff1(x, p, pl):
    xd = x
    x, alme, fctr = _first_order_common(x, p)
    alx = mp.log(x)
    alme2 = alme / 2
    rx = _rx(xd, x, alme2, alx, pl)
    ffks = ((6 - 4 * x) * rx + 6 * (1 - x) * alx
            + ((1 - x) / (3 * x**2)) * ((5 + 17 * x - 34 * x**2) * (alme2 + alx) - 22 * x + 34 * x**2))
    return ffks * p[6] * x**2 * fctr


@_guarded
def ggg1(x, p, pl):
    xd = x
    x, alme, fctr = _first_order_common(x, p)
    alx = mp.log(x)
    alme2 = alme / 2
    rx = _rx(xd, x, alme2, alx, pl)
    ggks = ((2 - 4 * x) * rx + (2 - 6 * x) * alx
            - ((1 - x) / (3 * x**2)) * ((1 + x + 34 * x**2) * (alme2 + alx) + 3 - 7 * x - 32 * x**2
                                          + (4 * (1 - x) ** 2 / x) * mp.log(1 - x)))
    return ggks * p[6] * x**2 * fctr


# ---- first order with electron mass --------------------------------------

def _mass_common(x, p, pl):
    """Steps shared by ffm1 and ggm1: z, beta, the logarithms, aaa and w."""
    aem2, alme = mpf(p[4]), mpf(p[5])
    z = mpf(x) * (1 + aem2)
    bet2 = 1 - 4 * aem2 / z**2
    if bet2 <= 0:
        # beta = 0: the formula divides by it, and the final factor beta turns
        # the resulting infinities into NaN
        return None
    beta = mp.sqrt(bet2)
    q2mu = 1 - z + aem2
    lq = mp.log(q2mu)
    lz = mp.log(z)
    la = mp.log((1 + beta) / (2 * beta))
    lb = mp.log((2 - z * (1 - beta)) / (2 * beta))
    lc = mp.log((1 + beta) / 2)
    ld = mp.log((2 - z * (1 - beta)) / 2)
    u1 = (1 - beta) * (2 - (1 + beta) * z) / ((1 + beta) * (2 - (1 - beta) * z))
    u2 = (2 - (1 + beta) * z) / (2 - (1 - beta) * z)
    aaa = (alme * (lq - lz + la + lb) + (lq - 2 * lz + 2 * lc + 4 * lb) * (lc + lz)
           + 2 * pl.spence(u1) - 2 * pl.spence(u2))
    w = 1 - beta**2
    return alme, z, beta, lq, lz, lc, ld, aaa, w


@_guarded
def ffm1(x, p, pl):
    common = _mass_common(x, p, pl)
    if common is None:
        return mpf("nan")
    alme, z, b, lq, lz, lc, ld, aaa, w = common
    fborn = 3 - 2 * z + mpf(0.25) * z * (3 * z - 4) * w
    pf = (5 * z**4 / 384 * w**3 - mpf(0.25) * z**3 * w**2
          + 3 * mpf(0.03125) * z**2 * w * (3 - 12 * b + b**2)
          + z * (2 * b + q(2, 3) + (b + mpf(1.5)) * w)
          - (20 + 12 * b + 19 * w) / 8 + 2 / z + q(5, 6) / z**2)
    t1 = fborn * (2 * aaa / b + lq * (z**2 * w - 4 * (1 + z * b)) / (2 * z * b)
                  + ld * (4 - z**2 * w) / (z * b))
    t2 = pf * (2 * lz + alme + 2 * lc) / b
    t3 = (lc + lz) * (3 + 2 * z * (b**2 - 3) + mpf(2.25) * z**2 * w)
    t4 = fborn * (-q(11, 18) * z * w + q(22, 27) * b**2 - q(2, 9))
    t5 = z * (-q(22, 27) * b**4 + mpf(0.5) * b**2 - q(11, 6))
    t6 = q(22, 9) * (3 - b**2)
    t7 = q(22, 3) / z
    f1zz = t1 + t2 + t3 + t4 + t5 + t6 - t7
    return p[6] * f1zz * z**2 * b * (1 + mpf(p[4]))


@_guarded
def ggm1(x, p, pl):
    common = _mass_common(x, p, pl)
    if common is None:
        return mpf("nan")
    alme, z, b, lq, lz, lc, ld, aaa, w = common
    gborn = b * (1 - 2 * z + mpf(0.75) * z**2 * w)
    pg = (5 * z**4 / 384 * w**3 + mpf(0.125) * z**3 * w**2 * (1 - 3 * b**2)
          + 3 * mpf(0.03125) * z**2 * w * (15 * b**2 - 11 - 12 * b**3)
          + z * (2 * b + q(2, 3) + (mpf(0.5) * b**2 - 2 * b + mpf(1.5)) * w)
          - mpf(3.5) - mpf(0.5) * b + (mpf(0.5) * b + mpf(2.125)) * w - q(1, 6) / z**2)
    mg = (z**3 * w**2 * (1 - 19 * b**2) / -48
          + z**2 * w * (mpf(0.25) - mpf(1.25) * b**2 - mpf(1.5) * b**3)
          + z * (4 * b - (mpf(1.25) + 4 * b + mpf(0.75) * b**2) * w)
          + q(16, 3) - 2 * b - 2 * w * (1 - b) - (5 + b**2) / z + 4 / z**2 - q(4, 3) / z**3)
    ng = (-q(5, 144) * z**2 * w**2 / b**2 - q(10, 27) * z * w / b**2 - q(55, 54)
          + q(203, 162) / b**2)
    s1 = gborn * (2 * aaa / b - 4 * ld)
    s2 = pg * (2 * lz + alme + 2 * lc) / b**2
    s3 = b * (lc + lz) * (1 - 4 * z + mpf(2.25) * z**2 * w)
    s4 = mg * (lq - 2 * ld) / b**2
    s5 = ng * gborn
    s6 = (z / 81) * (17 / b - 195 * b)
    s7 = q(1, 324) * (595 / b - 1923 * b)
    s8 = q(10, 3) / (z * b)
    s9 = 1 / (z**2 * b)
    g1zz = s1 + s2 + s3 + s4 + s5 + s6 - s7 + s8 - s9
    return p[6] * g1zz * z**2 * b * (1 + mpf(p[4]))


# ---- second order photonic ------------------------------------------------

ZETA2_15 = D(1.64493406684823)
ZETA3_15 = D(1.20205690315959)


def _phi(x, pl, u):
    lx, l1x = mp.log(x), mp.log(1 - x)
    return lx**2 / 2 + l1x**2 - 2 * lx * l1x - pl.spence(u) - ZETA2_15, lx, l1x


@_guarded
def ffl2(x, p, pl):
    u, fctr, x = _one_minus(x), _fctr_sqrt(x, p), mpf(x)
    alme = mpf(p[5])
    phi, lx, l1x = _phi(x, pl, u)
    ff2 = mpf(0.5) * alme**2 * (
        4 * x**2 * (3 - 2 * x) * phi
        + (q(10, 3) + 8 * x - 16 * x**2 + q(32, 3) * x**3) * l1x
        + (-q(5, 6) - 2 * x + 8 * x**2 - q(32, 3) * x**3) * lx
        + q(11, 36) + q(17, 6) * x + q(8, 3) * x**2 - q(32, 9) * x**3)
    return p[6] ** 2 * ff2 * fctr


@_guarded
def ggl2(x, p, pl):
    u, fctr, x = _one_minus(x), _fctr_sqrt(x, p), mpf(x)
    alme = mpf(p[5])
    phi, lx, l1x = _phi(x, pl, u)
    gg2 = mpf(0.5) * alme**2 * (
        4 * x**2 * (1 - 2 * x) * phi
        + (-q(2, 3) - 16 * x**2 + q(32, 3) * x**3) * l1x
        + (q(1, 6) + 8 * x**2 - q(32, 3) * x**3) * lx
        - q(7, 36) - q(7, 6) * x + q(8, 3) * x**2 - q(32, 9) * x**3)
    return p[6] ** 2 * gg2 * fctr


def _nl2_common(x, p, pl):
    u, fctr, x = _one_minus(x), _fctr_sqrt(x, p), mpf(x)
    dlx, dl1x = mp.log(x), mp.log(1 - x)
    sp1x, trix, s12x = pl.spence(u), pl.trilog(u), pl.s12(u)
    inner = (trix + s12x + dlx**3 + dlx * dl1x**2 - 3 * dlx**2 * dl1x - 2 * sp1x * dl1x
             - ZETA2_15 * dlx + mpf(1.5) * ZETA3_15)
    return x, fctr, dlx, dl1x, sp1x, inner


@_guarded
def fnl2(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, inner = _nl2_common(x, p, pl)
    kc = (12 * x**2 - 8 * x**3) * inner
    fn2 = p[5] * (
        kc + ZETA2_15 * (12 * x - 5 * x**2 - 2 * x**3)
        + sp1x * (-q(10, 3) - 14 * x + 40 * x**2 - q(92, 3) * x**3)
        + dlx * dl1x * (5 + 18 * x - 14 * x**2)
        + dl1x**2 * (-12 * x - 4 * x**2 + 8 * x**3)
        + dlx**2 * (-q(25, 12) - 5 * x + 22 * x**2 - q(70, 3) * x**3)
        + dlx * (mpf(-0.75) + q(37, 6) * x + q(4, 3) * x**2 + q(44, 9) * x**3)
        + dl1x * (-q(17, 3) - q(53, 3) * x + q(64, 3) * x**2 - 12 * x**3)
        + q(211, 216) - q(287, 12) * x + q(83, 3) * x**2 - q(559, 54) * x**3)
    return p[6] ** 2 * fn2 * fctr


GNL2_SMALL_X = 0.001  # below it gnl2 takes its 1/x pair from the pair's value


@_guarded
def gnl2(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, inner = _nl2_common(x, p, pl)
    kc = (4 * x**2 - 8 * x**3) * inner
    if x < GNL2_SMALL_X:
        # (8/3) (zeta2 - sp1x) / x taken as (8/3) (Li2(x) + ln x ln(1 - x)) / x
        # at x itself, which the library sums as series in x.
        pair = q(8, 3) * (_li2(x) + dlx * mp.log1p(-x)) / x
        z2 = ZETA2_15 * (-8 + 12 * x - q(29, 3) * x**2 - 2 * x**3) + pair
        s1 = sp1x * (q(14, 3) - 6 * x + 24 * x**2 - q(92, 3) * x**3)
        l1 = dl1x**2 * (8 - 12 * x + q(20, 3) * x**2 + 8 * x**3) - q(8, 3) * dl1x**2 / x
    else:
        z2 = ZETA2_15 * (q(8, 3) / x - 8 + 12 * x - q(29, 3) * x**2 - 2 * x**3)
        s1 = sp1x * (q(14, 3) - q(8, 3) / x - 6 * x + 24 * x**2 - q(92, 3) * x**3)
        l1 = dl1x**2 * (8 - q(8, 3) / x - 12 * x + q(20, 3) * x**2 + 8 * x**3)
    gn2 = p[5] * (
        kc + z2 + s1
        + dlx * dl1x * (-5 + 6 * x - q(86, 3) * x**2)
        + l1
        + dlx**2 * (q(5, 12) + 18 * x**2 - q(70, 3) * x**3)
        + dlx * (q(25, 12) - q(59, 6) * x + 6 * x**2 + q(32, 9) * x**3)
        + dl1x * (-q(13, 3) + q(37, 3) * x + q(50, 3) * x**2 - q(32, 3) * x**3)
        + q(817, 216) - q(91, 12) * x + q(62, 3) * x**2 - q(607, 54) * x**3)
    return p[6] ** 2 * gn2 * fctr


def gnl2_true(x, p):
    """gnl2 with exact fractions, pi^2/6 and zeta(3) in place of the held
    decimals, x itself in 1 - x and the true polylogarithms, in 40 digits
    plus as many as x has leading zeros (the 1/x terms cancel to order ln x,
    so down to x = 1e-300 no digit is lost): the value that the formula's
    small-x form is checked against, where the held zeta2's distance from
    pi^2/6, divided by x, is no longer below the rounding."""
    x = mpf(x)
    if _outside(x, p):
        return mpf(0)
    with mp.workdps(40 + max(0, -int(mp.log10(x)))):
        y = 1 - x
        z2, z3 = mp.pi**2 / 6, mp.zeta(3)
        dlx, dl1x = mp.log(x), mp.log(y)
        sp1x, trix, s12x = _li2(y), mp.polylog(3, y), _s12(y)
        inner = (trix + s12x + dlx**3 + dlx * dl1x**2 - 3 * dlx**2 * dl1x - 2 * sp1x * dl1x
                 - z2 * dlx + mpf(3) / 2 * z3)
        f = mpf
        gn2 = p[5] * (
            (4 * x**2 - 8 * x**3) * inner
            + z2 * (f(8) / 3 / x - 8 + 12 * x - f(29) / 3 * x**2 - 2 * x**3)
            + sp1x * (f(14) / 3 - f(8) / 3 / x - 6 * x + 24 * x**2 - f(92) / 3 * x**3)
            + dlx * dl1x * (-5 + 6 * x - f(86) / 3 * x**2)
            + dl1x**2 * (8 - f(8) / 3 / x - 12 * x + f(20) / 3 * x**2 + 8 * x**3)
            + dlx**2 * (f(5) / 12 + 18 * x**2 - f(70) / 3 * x**3)
            + dlx * (f(25) / 12 - f(59) / 6 * x + 6 * x**2 + f(32) / 9 * x**3)
            + dl1x * (-f(13) / 3 + f(37) / 3 * x + f(50) / 3 * x**2 - f(32) / 3 * x**3)
            + f(817) / 216 - f(91) / 12 * x + f(62) / 3 * x**2 - f(607) / 54 * x**3)
        return +(p[6] ** 2 * gn2 * _fctr_sqrt(x, p))


# ---- third order photonic leading logarithm ------------------------------

TWO_ZETA3_15 = D(2.40411380631918)
PI2_2_15 = D(4.93480220054469)


def _l3_common(x, p, pl):
    u, fctr, x = _one_minus(x), _fctr_sqrt(x, p), mpf(x)
    l0, l1 = mp.log(x), mp.log(1 - x)
    sp = pl.spence(u)
    psi = (l1**3 + 3 * pl.trilog(u) - 2 * pl.s12(u) - l0**3 / 6 + mpf(1.5) * l0**2 * l1
           - 3 * l0 * l1**2 - 3 * sp * l1 + TWO_ZETA3_15 - PI2_2_15 * (l1 - l0))
    factor = (mpf(p[5]) - 1) ** 3 * q(1, 6)
    return x, fctr, l0, l1, sp, psi, factor


@_guarded
def ffl3(x, p, pl):
    x, fctr, l0, l1, sp, psi, factor = _l3_common(x, p, pl)
    ff3 = factor * (
        8 * x**2 * (3 - 2 * x) * psi
        + (10 + 24 * x - 48 * x**2 + 32 * x**3) * l1**2
        + (q(5, 12) + x - 8 * x**2 + 16 * x**3) * l0**2
        + (-5 - 12 * x + 48 * x**2 - 64 * x**3) * l0 * l1
        + (5 + 12 * x - 32 * x**3) * sp
        + ZETA2_15 * (-10 - 24 * x + 48 * x**2 - 32 * x**3)
        + (-q(13, 18) - mpf(10.5) * x + q(64, 3) * x**3) * l0
        + (q(11, 6) + 17 * x + 16 * x**2 - q(64, 3) * x**3) * l1
        + q(569, 216) + q(4, 3) * x - q(16, 3) * x**2 + q(128, 27) * x**3)
    return p[6] ** 3 * ff3 * fctr


@_guarded
def ggl3(x, p, pl):
    x, fctr, l0, l1, sp, psi, factor = _l3_common(x, p, pl)
    gg3 = factor * (
        8 * x**2 * (1 - 2 * x) * psi
        + (-2 - 48 * x**2 + 32 * x**3) * l1**2
        + (-q(1, 12) - 8 * x**2 + 16 * x**3) * l0**2
        + (1 + 48 * x**2 - 64 * x**3) * l0 * l1
        + (-1 - 32 * x**3) * sp
        + ZETA2_15 * (2 + 48 * x**2 - 32 * x**3)
        + (q(5, 18) + mpf(2.5) * x + q(64, 3) * x**3) * l0
        + (-q(7, 6) - 7 * x + 16 * x**2 - q(64, 3) * x**3) * l1
        - q(133, 216) - q(13, 6) * x - q(16, 3) * x**2 + q(128, 27) * x**3)
    return p[6] ** 3 * gg3 * fctr


# ---- pair corrections, leading order --------------------------------------

@_guarded
def fns0(x, p, pl=None):
    fctr, x = _fctr_sqrt(x, p), mpf(x)
    dlx, dl1x = mp.log(x), mp.log(1 - x)
    b = (mpf(p[5]) ** 2 * q(1, 3)) * (q(5, 6) + 2 * x - 4 * x**2 + q(8, 3) * x**3
                                      + 2 * x**2 * (3 - 2 * x) * (dl1x - dlx))
    return p[6] ** 2 * b * fctr


@_guarded
def gns0(x, p, pl=None):
    fctr, x = _fctr_sqrt(x, p), mpf(x)
    dlx, dl1x = mp.log(x), mp.log(1 - x)
    b = (mpf(p[5]) ** 2 * q(1, 3)) * (-q(1, 6) - 4 * x**2 + q(8, 3) * x**3
                                      + 2 * x**2 * (1 - 2 * x) * (dl1x - dlx))
    return p[6] ** 2 * b * fctr


@_guarded
def ffs0(x, p, pl=None):
    fctr, x = _fctr_sqrt(x, p), mpf(x)
    dlx = mp.log(x)
    b = (mpf(p[5]) ** 2 / 2) * (q(2, 3) / x + q(17, 9) + 3 * x - q(14, 3) * x**2 - q(8, 9) * x**3
                                + (q(5, 3) + 4 * x + 4 * x**2) * dlx)
    return p[6] ** 2 * b * fctr


@_guarded
def ggs0(x, p, pl=None):
    fctr, x = _fctr_sqrt(x, p), mpf(x)
    dlx = mp.log(x)
    b = (mpf(p[5]) ** 2 / 2) * (-q(1, 9) - q(2, 9) / x + x + q(2, 9) * x**2 - q(8, 9) * x**3
                                + (q(4, 3) * x**2 - q(1, 3)) * dlx)
    return p[6] ** 2 * b * fctr


# ---- pair corrections, next order -----------------------------------------

def _pair_common(x, p, pl):
    u, fctr, x = _one_minus(x), _fctr_sqrt(x, p), mpf(x)
    return x, fctr, mp.log(x), mp.log(1 - x), pl.spence(u), u


@_guarded
def fns1(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, _ = _pair_common(x, p, pl)
    b = p[5] * (
        2 * x**2 * (3 - 2 * x) * (-2 * sp1x - q(2, 3) * dlx * dl1x + q(2, 3) * dl1x**2 - dlx**2
                                  - D(1.0966227112321532))
        + (q(10, 9) - q(4, 3) * x - q(46, 3) * x**2 + 12 * x**3) * dl1x
        + (q(5, 9) + q(4, 3) * x + 8 * x**2 - q(76, 9) * x**3) * dlx
        - q(11, 6) - q(19, 3) * x + q(100, 9) * x**2 - q(64, 9) * x**3)
    return p[6] ** 2 * b * fctr


@_guarded
def gns1(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, _ = _pair_common(x, p, pl)
    b = p[5] * (
        4 * x**2 * (1 - 2 * x) * (-sp1x - q(1, 3) * dlx * dl1x + q(1, 3) * dl1x**2 - dlx**2 / 2
                                  - D(0.5483113556160766))
        + (q(22, 9) - q(8, 9) / x - 4 * x - 6 * x**2 + 12 * x**3) * dl1x
        + (-q(1, 9) + q(8, 9) * x**2 - q(76, 9) * x**3) * dlx
        - q(7, 18) + q(5, 3) * x + q(86, 9) * x**2 - q(20, 3) * x**3)
    return p[6] ** 2 * b * fctr


@_guarded
def ffs1(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, _ = _pair_common(x, p, pl)
    b = p[5] * (
        (q(5, 3) + 4 * x + 4 * x**2) * (dlx * dl1x + sp1x) + (mpf(2.5) + 6 * x + 4 * x**2) * dlx**2
        + (q(2, 3) / x + q(17, 9) + 3 * x - q(14, 3) * x**2 - q(8, 9) * x**3) * dl1x
        + (q(4, 3) / x + q(8, 9) - q(5, 6) * x - q(19, 3) * x**2) * dlx
        - q(67, 9) - q(1, 3) / x + q(43, 18) * x + q(77, 18) * x**2 + q(10, 9) * x**3)
    return p[6] ** 2 * b * fctr


@_guarded
def ggs1(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, _ = _pair_common(x, p, pl)
    b = p[5] * (
        (q(4, 3) * x**2 - q(1, 3)) * (dlx * dl1x + sp1x) + (q(4, 3) * x**2 - mpf(0.5)) * dlx**2
        + (-q(1, 9) - q(2, 9) / x + x + q(2, 9) * x**2 - q(8, 9) * x**3) * dl1x
        + (q(5, 9) - q(4, 9) / x + mpf(2.5) * x + q(5, 9) * x**2) * dlx
        + q(4, 3) + q(1, 3) / x - q(7, 18) * x - q(43, 18) * x**2 + q(10, 9) * x**3)
    return p[6] ** 2 * b * fctr


# ---- third-order pair and interference terms -----------------------------

def _interference_common(x, p, pl):
    u, fctr, x = _one_minus(x), _fctr_sqrt(x, p), mpf(x)
    return x, fctr, mp.log(x), pl.spence(u), pl.trilog(u), pl.s12(u)


@_guarded
def fffi(x, p, pl):
    x, fctr, dlx, sp1x, trix, s12x = _interference_common(x, p, pl)
    b = p[5] * (
        4 * x**2 * (3 - 2 * x) * (trix - 2 * s12x - dlx * sp1x)
        + (q(5, 3) + 4 * x - 26 * x**2 + q(52, 3) * x**3) * sp1x
        + (-9 * x**2 + q(26, 3) * x**3) * dlx**2
        + (-q(5, 3) - q(5, 3) * x - q(28, 3) * x**2) * dlx
        - q(62, 9) + q(41, 3) * x - q(55, 3) * x**2 + q(104, 9) * x**3)
    return p[6] ** 2 * b * fctr


@_guarded
def gggi(x, p, pl):
    x, fctr, dlx, sp1x, trix, s12x = _interference_common(x, p, pl)
    b = p[5] * (
        4 * x**2 * (1 - 2 * x) * (trix - 2 * s12x - dlx * sp1x)
        + (-q(1, 3) - 14 * x**2 + q(52, 3) * x**3) * sp1x
        + (-3 * x**2 + q(26, 3) * x**3) * dlx**2
        + (q(1, 3) + q(1, 3) * x - q(28, 3) * x**2) * dlx
        + q(10, 9) - q(1, 3) * x - q(37, 3) * x**2 + q(104, 9) * x**3)
    return p[6] ** 2 * b * fctr


def _ns3_inner(dlx, dl1x, sp1x):
    return dlx**2 / 2 + dl1x**2 - 2 * dlx * dl1x - sp1x - ZETA2_15


@_guarded
def f3ns(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, _ = _pair_common(x, p, pl)
    b = (mpf(p[5]) ** 3 * q(1, 6)) * (
        8 * x**2 * (3 - 2 * x) * _ns3_inner(dlx, dl1x, sp1x)
        + (q(20, 3) + 16 * x - q(80, 3) * x**2 + q(160, 9) * x**3) * dl1x
        + (-q(5, 3) - 4 * x + q(32, 3) * x**2 - q(160, 9) * x**3) * dlx
        + q(73, 54) + q(67, 9) * x + q(16, 9) * x**2 - q(128, 27) * x**3)
    return p[6] ** 3 * b * fctr


@_guarded
def g3ns(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, _ = _pair_common(x, p, pl)
    b = (mpf(p[5]) ** 3 * q(1, 6)) * (
        8 * x**2 * (1 - 2 * x) * _ns3_inner(dlx, dl1x, sp1x)
        + (-q(4, 3) - q(272, 9) * x**2 + q(160, 9) * x**3) * dl1x
        + (q(1, 3) + q(128, 9) * x**2 - q(160, 9) * x**3) * dlx
        - q(29, 54) - q(7, 3) * x + q(16, 9) * x**2 - q(128, 27) * x**3)
    return p[6] ** 3 * b * fctr


@_guarded
def f3ss(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, _ = _pair_common(x, p, pl)
    b = (mpf(p[5]) ** 3 * q(1, 6)) * (
        (q(5, 3) + 4 * x + 4 * x**2) * (4 * sp1x + 4 * dlx * dl1x - dlx**2) - 4 * x**2 * dlx**2
        + (q(8, 3) / x + q(68, 9) + 12 * x - q(56, 3) * x**2 - q(32, 9) * x**3) * dl1x
        + (-q(29, 9) - q(14, 3) * x + 16 * x**2 + q(32, 9) * x**3) * dlx
        - q(287, 27) - q(4, 9) / x - q(13, 9) * x + q(86, 9) * x**2 + q(80, 27) * x**3)
    return p[6] ** 3 * b * fctr


@_guarded
def g3ss(x, p, pl):
    x, fctr, dlx, dl1x, sp1x, _ = _pair_common(x, p, pl)
    b = (mpf(p[5]) ** 3 * q(1, 6)) * (
        (q(4, 3) * x**2 - q(1, 3)) * (4 * sp1x + 4 * dlx * dl1x - dlx**2) - q(4, 3) * x**2 * dlx**2
        + (-q(4, 9) - q(8, 9) / x + 4 * x + q(8, 9) * x**2) * dl1x
        + (q(1, 9) - 2 * x - q(16, 9) * x**2 + q(32, 9) * x**3) * dlx
        + q(31, 27) + q(4, 27) / x - q(35, 9) * x - q(10, 27) * x**2 + q(80, 27) * x**3)
    return p[6] ** 3 * b * fctr


# ---- soft pairs and vacuum polarization -----------------------------------

PI2_6_8_3 = D(4.386490844928613)


def xxp(p):
    """Upper threshold of the soft-pair terms."""
    aem2 = mpf(p[4])
    aem = mp.sqrt(aem2)
    return (1 - 4 * aem + 5 * aem2) / (1 - 2 * aem) / (1 + aem2)


def _soft_pair(x, aldp, p, poly):
    if _outside(x, p):
        return mpf(0)
    if x >= xxp(p):
        return mpf(0)
    fctr, x = _fctr_sqrt(x, p), mpf(x)
    ala = mpf(p[5]) + 2 * mpf(aldp)
    bracket = (ala**3 / 12 - q(2, 3) * ala**2 + D(1.7439548220406589) * ala
               - q(223, 27) + PI2_6_8_3 + TWO_ZETA3_15)
    return p[6] ** 2 * (poly(x) * 4 / 3 * bracket) * fctr


def ffsp(x, aldp, p, pl=None):
    return _soft_pair(x, aldp, p, lambda x: x**2 * (3 - 2 * x))


def ggsp(x, aldp, p, pl=None):
    return _soft_pair(x, aldp, p, lambda x: x**2 * (1 - 2 * x))


def _vp_common(x, p, pl):
    u, fctr, x = _one_minus(x), _fctr_sqrt(x, p), mpf(x)
    alme = mpf(p[5])
    dlx = mp.log(x)
    sp1x, trix, s12x = pl.spence(u), pl.trilog(u), pl.s12(u)
    bracket = (alme**3 / -9 + alme**2 * (q(25, 18) - q(2, 3) * dlx)
               + alme * (q(38, 9) * dlx - D(9.54509727431616) - q(4, 3) * dlx**2 - q(4, 3) * sp1x)
               + q(517, 27) - PI2_6_8_3 * dlx + D(4.020949941184562) + D(1.60274253754612)
               - q(8, 3) * dlx * sp1x - q(265, 27) * dlx + q(38, 9) * dlx**2 - q(8, 9) * dlx**3
               + q(38, 9) * sp1x - q(8, 3) * s12x + q(4, 3) * trix)
    return x, fctr, alme, dlx, sp1x, bracket


@_guarded
def ffvp(x, p, pl):
    x, fctr, alme, dlx, sp1x, bracket = _vp_common(x, p, pl)
    w = (x**2 * (3 - 2 * x) * bracket - 2 * x**2 * dlx * alme - 2 * x**2 * dlx**2
         - 2 * x**2 * sp1x - (q(2, 3) / (1 - x)) * dlx + q(2, 3) * x * dlx + 7 * x**2 * dlx
         + q(2, 3) * dlx)
    return p[6] ** 2 * w * fctr


@_guarded
def ggvp(x, p, pl):
    x, fctr, alme, dlx, sp1x, bracket = _vp_common(x, p, pl)
    w = (x**2 * (1 - 2 * x) * bracket - q(2, 3) * x**2 * dlx * alme - q(2, 3) * x**2 * dlx**2
         - q(2, 3) * x**2 * sp1x + (q(2, 3) / (1 - x)) * dlx - q(2, 3) * x * dlx
         + q(13, 9) * x**2 * dlx - q(2, 3) * dlx)
    return p[6] ** 2 * w * fctr


# ---- exponentiated higher orders ------------------------------------------

def remainder(x, p):
    """exp(arg) less the subtracted powers of arg: the factor of the Born terms."""
    l1x = mp.log(1 - x)
    alme, c = mpf(p[5]), mpf(p[6])
    arg = l1x * ((alme - 2) * (2 * c))
    e = (mp.exp(arg) - 1) - arg
    v = l1x * (2 * c)
    return e - (v**2 * mpf(0.5)) * (alme**2 - 4 * alme) - (v**3 / 6) * alme**3


@_guarded
def fahe(x, p, pl=None):
    x = mpf(x)
    fb = ((1 - x) * x + q(2, 9) * p[0] * (4 * x**2 - 3 * x)) * (6 * x)
    return remainder(x, p) * fb


@_guarded
def gahe(x, p, pl=None):
    x = mpf(x)
    gb = -(q(1, 3) * p[2] * x * (q(2, 3) * p[3] * (4 * x - 3) + (1 - x)) * (6 * x))
    return remainder(x, p) * gb


def formula(name):
    """The transcription of the spectrum function `name`."""
    f = globals().get(name)
    params = list(inspect.signature(f).parameters) if callable(f) else []
    if name.startswith("_") or params[:1] != ["x"] or "pl" not in params:
        raise KeyError(f"no transcribed spectrum function {name!r}")
    return f


def takes_aldp(name):
    """Whether the function `name` takes aldp before param."""
    return "aldp" in inspect.signature(formula(name)).parameters


def evaluate(name, x, param, pl, aldp=0.0):
    """The formula `name` at the double x (and aldp) in 40 digits."""
    f = formula(name)
    if takes_aldp(name):
        return f(x, aldp, param, pl)
    return f(x, param, pl)


# ---- soft pairs and vacuum polarization with exact constants --------------

def soft_vp_exact(name, x, alme, aldp=0.0):
    """The bracket formulas of ffsp, ggsp, ffvp and ggvp for param(7) = 1 and
    x0 = 0, in 30 digits with exact fractions, pi^2/6 and zeta(3) in place of
    the held decimals, and the true polylogarithms of the exact 1 - x: a wrong
    digit of a held constant shows at about 1e-9, while the single-precision
    series of trilog and s12 stay below 1e-10 at the points the tests use."""
    with mp.workdps(30):
        x = mpf(x)
        y = 1 - x
        z2, z3 = mp.pi**2 / 6, mp.zeta(3)
        if takes_aldp(name):
            ala = mpf(alme) + 2 * mpf(aldp)
            bracket = (ala**3 / 12 - mpf(2) / 3 * ala**2 + (mpf(61) / 18 - z2) * ala
                       - mpf(223) / 27 + mpf(8) / 3 * z2 + 2 * z3)
            return mpf(4) / 3 * x**2 * ((3 if name == "ffsp" else 1) - 2 * x) * bracket
        L = mpf(alme)
        dlx = mp.log(x)
        sp1x, trix = mp.polylog(2, y), mp.polylog(3, y)
        s12x = z3 + mp.log(x) * mp.polylog(2, x) + dlx**2 * mp.log(y) / 2 - mp.polylog(3, x)
        bracket = (-L**3 / 9 + L**2 * (mpf(25) / 18 - mpf(2) / 3 * dlx)
                   + L * (mpf(38) / 9 * dlx - (mpf(397) / 54 + mpf(4) / 3 * z2)
                          - mpf(4) / 3 * dlx**2 - mpf(4) / 3 * sp1x)
                   + mpf(517) / 27 - mpf(8) / 3 * z2 * dlx + mpf(22) / 9 * z2 + mpf(4) / 3 * z3
                   - mpf(8) / 3 * dlx * sp1x - mpf(265) / 27 * dlx + mpf(38) / 9 * dlx**2
                   - mpf(8) / 9 * dlx**3 + mpf(38) / 9 * sp1x - mpf(8) / 3 * s12x
                   + mpf(4) / 3 * trix)
        if name == "ffvp":
            return (x**2 * (3 - 2 * x) * bracket - 2 * x**2 * dlx * L - 2 * x**2 * dlx**2
                    - 2 * x**2 * sp1x - mpf(2) / 3 / (1 - x) * dlx + mpf(2) / 3 * x * dlx
                    + 7 * x**2 * dlx + mpf(2) / 3 * dlx)
        return (x**2 * (1 - 2 * x) * bracket - mpf(2) / 3 * x**2 * dlx * L
                - mpf(2) / 3 * x**2 * dlx**2 - mpf(2) / 3 * x**2 * sp1x
                + mpf(2) / 3 / (1 - x) * dlx - mpf(2) / 3 * x * dlx
                + mpf(13) / 9 * x**2 * dlx - mpf(2) / 3 * dlx)


# ---- the reference values -------------------------------------------------

# The physical parameter vector: (m_e/m_mu)^2, L = ln(m_mu^2/m_e^2), alpha/pi, x0.
P_PHYS = (0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0.0, 0.0, 0.0)

# A value quoted as the double result differs from its formula by the
# rounding of the double evaluation: up to about 1e-13 (fahe near x = 1).
DOUBLE = 1e-13


def check_references(pl, references):
    """Each quoted value of a spectrum function among `references` (the rows
    of tests/reference.txt: name, x, aldp, param, expected, rtol) against the
    formula: (name, x, quoted, formula, relative deviation as a multiple of
    the tolerance: the quoted one, or DOUBLE if that is smaller)."""
    out = []
    for ref in references:
        try:
            formula(ref.name)
        except KeyError:
            continue
        value = evaluate(ref.name, ref.x, ref.param, pl, ref.aldp)
        # A quoted zero (a guard, or a bracket that the double evaluation
        # rounds to 0) is held to an absolute DOUBLE.
        scale = abs(ref.expected) if ref.expected else 1
        units = float(abs(value - ref.expected) / scale) / max(ref.rtol, DOUBLE)
        out.append((ref.name, ref.x, ref.expected, value, units))
    return out
