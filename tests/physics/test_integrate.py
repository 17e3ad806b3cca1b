"""Bin integrals (Spectrum.integrate): against 30-digit quadratures of the same
formulas (tests/data/integrate_reference.json, written by
tools/integrate_reference.py), physics integrals, the cos(theta) table and the
refusal of bad edges."""
import json
import math
import pathlib
import signal
import subprocess
import sys
import warnings
from fractions import Fraction

import numpy as np
import pytest

import kolvex_spectrum
from helpers import call
from kolvex_spectrum._catalogue import TERM_FACTS

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "integrate_reference.json"
REFERENCE = json.loads(DATA.read_text())
ALDP = REFERENCE["aldp"]
CASES = REFERENCE["cases"]
X0 = CASES["physical"]["param"][7]
SECOND_ORDER = ("ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1",
                "fffi", "f3ns", "f3ss", "ffsp", "ffvp", "fahe")


def spectrum(param, terms):
    return kolvex_spectrum.Spectrum(param, terms, aldp=ALDP)


def assert_bins(got, want, what):
    """Each bin within 1e-10 of its value, or 1e-13 of the bins' magnitudes."""
    want = np.asarray(want, dtype=np.float64)
    scale = np.abs(want).sum()
    err = np.abs(got - want)
    allowed = np.maximum(1e-10 * np.abs(want), 1e-13 * scale)
    bad = np.flatnonzero(~(err <= allowed))
    assert bad.size == 0, (
        f"{what}: bins {bad.tolist()} off by {(err[bad] / np.maximum(np.abs(want[bad]), 1e-300)).tolist()}"
        f" relative")


def reference(case, terms, part):
    rows = CASES[case]["terms"]
    return sum(np.array([float(v) for v in rows[t][part]]) for t in terms)


@pytest.mark.parametrize("case", sorted(CASES))
def test_every_term_alone(case):
    c = CASES[case]
    for term in c["terms"]:
        f, g = spectrum(c["param"], (term,)).integrate(c["edges"])
        assert_bins(f, reference(case, (term,), "F"), f"{case} {term}")
        assert_bins(g, reference(case, (term,), "G"), f"{case} {term}'s G")


@pytest.mark.parametrize("case", sorted(CASES))
@pytest.mark.parametrize("terms", [SECOND_ORDER, ("fff0", "fff1", "fns0"), ("ffsp", "fahe")],
                         ids=["second order", "massless to first order", "soft pairs and higher"])
def test_sums(case, terms):
    c = CASES[case]
    f, g = spectrum(c["param"], terms).integrate(c["edges"])
    assert_bins(f, reference(case, terms, "F"), f"{case} F")
    assert_bins(g, reference(case, terms, "G"), f"{case} G")


def test_bins_do_not_depend_on_their_neighbours():
    c = CASES["physical"]
    s = spectrum(c["param"], SECOND_ORDER)
    f, g = s.integrate(c["edges"])
    for i in (0, 6, len(f) - 1):
        fi, gi = s.integrate(c["edges"][i:i + 2])
        assert fi[0] == pytest.approx(f[i], rel=1e-11)
        assert gi[0] == pytest.approx(g[i], rel=1e-11)


def born_exact(param, a, b):
    """fff0 and ggg0 (polynomials) integrated over [a, b] in rationals."""
    rho, chi, delta = (Fraction(param[i]) for i in (0, 2, 3))
    a, b = Fraction(a), Fraction(b)

    def f(x):
        return 6 * (x**3 / 3 - x**4 / 4) + Fraction(4, 3) * rho * (x**4 - x**3)

    def g(x):
        return -2 * chi * (x**3 / 3 - x**4 / 4 + Fraction(2, 3) * delta * (x**4 - x**3))

    return float(f(b) - f(a)), float(g(b) - g(a))


def ulps(x, k):
    for _ in range(k):
        x = np.nextafter(x, 2.0)
    return float(x)


# Bins a few units in the last place wide, at x = 1 (where 1 - 2^-53 is the
# last double below it) and elsewhere, and the same spans cut coarser.
NARROW = {
    "at 1": [1 - 1e-15, 1 - 5e-16, 1 - 2e-16, 1 - 2**-53, 1.0],
    "at x0": [X0, ulps(X0, 1), ulps(X0, 2), ulps(X0, 5)],
    "interior": [0.3, ulps(0.3, 1), ulps(0.3, 3)],
}


@pytest.mark.parametrize("where", sorted(NARROW))
def test_bins_a_few_ulp_wide(where):
    edges = NARROW[where]
    param = CASES["physical"]["param"]
    f, g = spectrum(param, ("fff0",)).integrate(edges)
    want = np.array([born_exact(param, a, b) for a, b in zip(edges[:-1], edges[1:])])
    np.testing.assert_allclose(f, want[:, 0], rtol=1e-10, atol=0)
    np.testing.assert_allclose(g, want[:, 1], rtol=1e-10, atol=0)


@pytest.mark.parametrize("case", ["physical", "massive"])
def test_bins_add_up_at_one(case):
    """Bins inside the last few units in the last place below 1 add up exactly."""
    edges = [1 - 1e-15, 1 - 5e-16, 1 - 2e-16, 1 - 2**-53, 1.0]
    s = spectrum(CASES[case]["param"], ("ffm0", "ffl3", "fns1", "fahe", "ffs1"))
    for w, p in zip(s.integrate([edges[0], edges[-1]]), s.integrate(edges)):
        assert p.sum() == pytest.approx(w[0], rel=1e-13, abs=0)


MASSLESS = [0.75, 0.0, 1.0, 0.75, 0.0, 10.0, 0.001, 0.0, 0, 0, 0]


def test_first_order_rate_correction():
    f, _ = spectrum(MASSLESS, ("fff1",)).integrate([0.0, 1.0])
    assert f[0] == pytest.approx(0.001 * (25 / 4 - math.pi**2) / 2, rel=1e-12)


# ffl3 calls trilog, whose single-precision table holds it to about 1e-9.
@pytest.mark.parametrize("term, tol", [("ffl1", 1e-12), ("ffl2", 1e-12), ("ffl3", 1e-10),
                                       ("fns0", 1e-12)])
def test_leading_logarithms_integrate_to_zero(term, tol):
    s = spectrum(MASSLESS, (term,))
    f, _ = s.integrate([0.0, 1.0])
    magnitude = np.abs(s.integrate(np.linspace(0.0, 1.0, 101))[0]).sum()
    assert abs(f[0]) <= tol * magnitude


def physical(aem2):
    r = math.sqrt(aem2)
    alpha = 1 / 137.035999177
    return [0.75, 0.0, 1.0, 0.75, aem2, math.log(1 / aem2), alpha / (2 * math.pi),
            2 * r / (1 + r * r), 0, 0, 0]


def test_mass_dependent_rate_correction_tends_to_the_massless_one():
    massless = (25 / 4 - math.pi**2) / 2
    gaps = []
    for aem2 in (1e-3, 1e-4, 1e-5, 1e-6, 1e-8):
        p = physical(aem2)
        f, _ = spectrum(p, ("ffm1",)).integrate([p[7], 1.0])
        gaps.append(abs(f[0] / p[6] - massless))
    assert all(b < a for a, b in zip(gaps, gaps[1:])), gaps
    assert gaps[-1] < 1e-3 * abs(massless), gaps


# ggm1 integrated over bins from x0 at physical parameters, where it vanishes
# linearly at its threshold xm = x0: a 60-digit transcription of its formula
# (the parameters taken as the doubles they are) integrated by mpmath.
GGM1_FROM_X0 = [
    pytest.param(1e-9, -1.3241930178834035781e-20, marks=pytest.mark.xfail(
        strict=True, reason="ggm1's double formula is noise within 1e-6 of xm")),
    pytest.param(1e-6, -1.3241791879319708077e-14, marks=pytest.mark.xfail(
        strict=True, reason="ggm1's double formula is noise within 1e-6 of xm")),
    (1e-3, -1.2968372019522455778e-8),
]


@pytest.mark.parametrize("width, want", GGM1_FROM_X0)
def test_ggm1_at_its_threshold(width, want):
    p = kolvex_spectrum.physical_param()
    _, g = spectrum(p, ("ffm1",)).integrate([p[7], p[7] + width])
    assert g[0] == pytest.approx(want, rel=1e-10, abs=0)


@pytest.mark.parametrize("term", sorted(kolvex_spectrum.TERMS))
def test_divergent_at_zero_as_the_integrand_grows(term):
    # With x0 = 0 a bin from 0 diverges exactly where x F or x G tends to a
    # nonzero limit; the catalogue's term row must say so, and the bin is
    # then infinite, of the integrand's sign.
    twin = kolvex_spectrum.TERMS[term].twin
    # (A limit below 1e-9 of the function's size at x = 1/2 is the rounding
    # of 1/x parts that cancel, as in gnl2.)
    x = 1e-200
    grows = [x * call(name, x, MASSLESS, 0.1) for name in (term, twin)]
    sizes = [abs(call(name, 0.5, MASSLESS, 0.1)) for name in (term, twin)]
    divergent = [abs(v) > 1e-9 * size for v, size in zip(grows, sizes)]
    assert {t.name: t for t in TERM_FACTS}[term].divergent_at_zero == any(divergent)
    s = kolvex_spectrum.Spectrum(MASSLESS, [term], aldp=0.1 if term == "ffsp" else None)
    for value, limit, diverges in zip(s.integrate([0.0, 0.5]), grows, divergent):
        if diverges:
            assert value[0] == math.copysign(math.inf, limit)
        else:
            assert math.isfinite(value[0])


@pytest.mark.parametrize("terms", [("ffs0",), ("fff0", "ffs0", "ffs1", "f3ss")])
@pytest.mark.parametrize("polarization, charge", [(1.0, -1), (0.0, -1), (0.7, 1), (-1.0, 1)])
def test_cos_table_of_a_divergent_bin(terms, polarization, charge):
    """From x = 0 each cos bin is an infinity, of the sign of a bin next to 0
    where the 1/x parts of F and G dominate: no NaN, no warning."""
    s = spectrum(MASSLESS, terms)
    cos = [-1.0, -0.6, 0.0, 0.3, 1.0]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        divergent = s.integrate([0.0, 0.5], cos, polarization, charge)
        whole = s.integrate([0.0, 0.5], [-1.0, 1.0], polarization, charge)
    near = s.integrate([1e-120, 1e-80], cos, polarization, charge)
    assert np.all(np.isinf(divergent)) and np.array_equal(np.sign(divergent), np.sign(near))
    assert whole[0, 0] == np.copysign(math.inf, s.integrate([1e-120, 1e-80])[0][0])


# Tiny end bins where the formulas' own rounding leaves few digits: each
# within the limit the documents state, against a 30-digit quadrature of the
# transcription (tests/spectrum_mp.py) with the library's polylogarithms.
END_BINS = [  # term, m_e / m_mu (None: physical), end, width, limit, measured
    ("ffs0", None, "1", 1e-6, 1e-3),     # 4.9e-4
    ("ggs0", None, "1", 1e-7, 4e-3),     # 1.8e-3
    ("gggi", None, "1", 1e-9, 1e-6),     # 3.5e-7
    ("ggm1", 0.45, "x0", 1e-8, 3e-3),    # 1.0e-3
    ("ffm1", 0.45, "x0", 1e-9, 3e-7),    # 8.5e-8
    ("ggm0", 0.45, "x0", 1e-9, 5e-8),    # 1.8e-8
]


@pytest.mark.parametrize("name, r, end, width, limit", END_BINS)
def test_tiny_end_bins_keep_the_stated_digits(name, r, end, width, limit):
    import kolvex
    import spectrum_mp
    from mpmath import mp, mpf
    p = kolvex_spectrum.physical_param(**({} if r is None else {"m_e": r, "m_mu": 1.0}))
    a, b = (p[7], p[7] + width) if end == "x0" else (1.0 - width, 1.0)
    f_name = name if name.startswith("f") else next(t for t, v in kolvex_spectrum.TERMS.items()
                                                     if v.twin == name)
    got = spectrum(p, (f_name,)).integrate([a, b])[0 if name == f_name else 1][0]
    pl = spectrum_mp.DoublePolylogs(kolvex)
    with mp.workdps(30):
        lo = mpf(a)
        if name in ("ffm1", "ggm1"):  # zero below their threshold
            lo = max(lo, 2 * mp.sqrt(mpf(p[4])) / (1 + mpf(p[4])))
        want = float(mp.quad(lambda x: spectrum_mp.evaluate(name, x, list(p), pl, ALDP),
                             [lo, mpf(b)], maxdegree=10))
    assert abs(got - want) <= limit * abs(want), (got, want)


def test_cos_table():
    c = CASES["physical"]
    s = spectrum(c["param"], SECOND_ORDER)
    f, g = s.integrate(c["edges"])
    cos = [-1.0, -0.2, 0.5, 1.0]
    for charge, sign in ((-1, 1), (1, -1)):
        t = s.integrate(c["edges"], cos, 0.8, charge)
        assert t.shape == (len(f), 3)
        # Whole range: 2 F; one bin by hand.
        np.testing.assert_allclose(t.sum(axis=1), 2 * f, rtol=1e-14, atol=0)
        want = f * (0.5 + 0.2) + sign * 0.8 * g * (0.5**2 - 0.2**2) / 2
        np.testing.assert_allclose(t[:, 1], want, rtol=1e-13, atol=1e-20)



@pytest.mark.parametrize("kwargs, message", [
    (dict(edges=[0.5]), "at least two"),
    (dict(edges=[]), "at least two"),
    (dict(edges=[[0.2, 0.3]]), "one-dimensional"),
    (dict(edges=[0.2, 0.2, 0.3]), "strictly increasing"),
    (dict(edges=[0.3, 0.2]), "strictly increasing"),
    (dict(edges=[0.2, math.nan, 0.3]), "NaN"),
    (dict(edges=[X0 / 2, 0.3]), "below x0"),
    (dict(edges=[0.3, 1.5]), "above"),
    (dict(edges=["a", "b"]), "numbers"),
    (dict(edges=["0.2", "0.3"]), "real numbers"),
    (dict(edges=[0.2, 0.3], polarization=math.nan), "polarization"),
    (dict(edges=[0.2, 0.3], cos_edges=[0.0, math.nan]), "cos_edges holds NaN"),
    (dict(edges=[0.2, 0.3], cos_edges=[-1.5, 0.0]), r"cos_edges\[0\] = -1.5 lies below -1"),
    (dict(edges=[0.2, 0.3], cos_edges=[0.0, 0.0]), "cos_edges must be strictly increasing"),
    (dict(edges=[0.2, 0.3], cos_edges=[0.0, 0.5], charge=0), "charge"),
    (dict(edges=[0.2, 0.3], cos_edges=[0.0, 0.5], polarization=math.nan), "polarization"),
    (dict(edges=[0.2, 0.3], cos_edges=[0.0, 0.5], polarization=1.5), "polarization"),
])
def test_bad_input(kwargs, message):
    s = spectrum(CASES["physical"]["param"], ("ffm0",))
    with pytest.raises(ValueError, match=message):
        s.integrate(**kwargs)


def test_bad_spectrum():
    p = list(CASES["physical"]["param"])
    with pytest.raises(ValueError, match="needs aldp"):
        kolvex_spectrum.Spectrum(p, ("ffsp",)).integrate([0.2, 0.3])
    with pytest.raises(ValueError, match="unknown term"):
        spectrum(p, ("ggg0",)).integrate([0.2, 0.3])
    with pytest.raises(ValueError, match="named twice"):
        spectrum(p, ("ffm0", "ffm0")).integrate([0.2, 0.3])
    p[7] = -0.1
    with pytest.raises(ValueError, match="x0"):
        spectrum(p, ("ffm0",)).integrate([0.2, 0.3])


def test_threads_agree():
    """Integrations run without the interpreter lock, side by side: the same bins."""
    from concurrent.futures import ThreadPoolExecutor
    c = CASES["physical"]
    s = spectrum(c["param"], SECOND_ORDER)
    edges = np.linspace(c["param"][7], 1.0, 201)
    want = s.integrate(edges)
    with ThreadPoolExecutor(4) as pool:
        for f, g in pool.map(lambda _: s.integrate(edges), range(8)):
            assert np.array_equal(f, want[0]) and np.array_equal(g, want[1])


def test_scratch_does_not_grow_with_the_bins(tmp_path):
    """Bins are integrated one at a time: the process grows by its inputs and
    outputs (24 bytes a bin), not by 2 x terms doubles a bin."""
    with open("/proc/self/maps") as maps:
        under_asan = any("asan" in line for line in maps)
    if under_asan:
        pytest.skip("the sanitizer's allocator keeps freed memory")
    script = f"""
import resource
import numpy as np
import kolvex_spectrum
s = kolvex_spectrum.Spectrum({list(CASES["physical"]["param"])!r}, {SECOND_ORDER!r}, aldp={ALDP!r})
edges = np.linspace(0.02, 0.98, 200_001)
s.integrate(edges[:3])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
s.integrate(edges)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""
    # From tmp_path: the source tree's kolvex_spectrum has no compiled parts.
    grown = int(subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                               check=True, cwd=tmp_path).stdout) * 1024
    # 4.8 MB of edges and bins; 15 terms' scratch would add 48 MB.
    assert grown < 12 * 2**20, grown


def test_a_signal_ends_a_long_integration():
    """Signals are looked for within the call: the handler runs a second time
    while the bins are still being integrated, and its exception ends the call."""
    class Interrupted(Exception):
        pass
    runs = []

    def handler(signum, frame):
        runs.append(signum)
        if len(runs) == 2:
            raise Interrupted
    s = spectrum(CASES["physical"]["param"], SECOND_ORDER)
    edges = np.linspace(0.02, 0.98, 200_001)
    old = signal.signal(signal.SIGVTALRM, handler)
    try:
        # Every 10 ms of the process's CPU time; the call needs about 0.5 s.
        signal.setitimer(signal.ITIMER_VIRTUAL, 0.01, 0.01)
        with pytest.raises(Interrupted):
            s.integrate(edges)
    finally:
        signal.setitimer(signal.ITIMER_VIRTUAL, 0)
        signal.signal(signal.SIGVTALRM, old)
