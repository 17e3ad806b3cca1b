"""kolvex_spectrum: the parameter vector from physical constants, the term
catalogue, the refusal of overlapping terms, the composed F, G and decay
density, and Dask arrays."""
import math
import pickle
import re
import warnings
from pathlib import Path

import numpy as np
import pytest

import kolvex_ufuncs as ku
from kolvex_spectrum import TERMS, Spectrum, physical_param
from kolvex_spectrum._catalogue import FUNCTIONS

M_E, M_MU, ALPHA = 0.51099895069, 105.6583755, 1 / 137.035999177
P = physical_param()


def bits(a):
    return np.asarray(a, dtype=np.float64).view(np.uint64)


def ufunc(name, x, param, aldp=0.1):
    u = getattr(ku, name)
    return u(x, aldp, param) if name in ("ffsp", "ggsp") else u(x, param)


# --- physical_param -------------------------------------------------------

def test_physical_param_standard_model():
    mp = pytest.importorskip("mpmath")
    mp.mp.dps = 40
    r = mp.mpf(M_E) / mp.mpf(M_MU)
    x0 = 2 * r / (1 + r * r)
    expected = [0.75, 0.0, 1.0, 0.75, r * r, mp.log(mp.mpf(M_MU) ** 2 / mp.mpf(M_E) ** 2),
                mp.mpf(ALPHA) / (2 * mp.pi)]
    assert P.dtype == np.float64 and P.shape == (11,)
    for got, want in zip(P[:7], expected):
        assert abs(got - float(want)) <= 2 * np.spacing(abs(float(want)))
    # x0 is the threshold computed in doubles (0.55 units in the last place
    # below it at the default masses), or a few doubles above it.
    assert -1 <= (P[7] - x0) / np.spacing(P[7]) <= 4
    assert 0.0096724 < P[7] < 0.0096725
    assert list(P[8:]) == [0.0, 0.0, 0.0]


def test_physical_param_arguments():
    p = physical_param(0.7, 0.1, 0.9, 0.6, m_e=M_E / 1000, m_mu=M_MU / 1000)  # GeV
    assert list(p[:4]) == [0.7, 0.1, 0.9, 0.6]
    assert np.allclose(p[4:8], P[4:8], rtol=1e-15, atol=0)
    assert physical_param(alpha=2 * math.pi)[6] == 1.0


@pytest.mark.parametrize("kwargs, word", [
    ({"m_e": 0.0}, "m_e"), ({"m_e": -1.0}, "m_e"), ({"m_e": math.inf}, "m_e"),
    ({"m_e": math.nan}, "m_e"), ({"m_mu": 0.0}, "m_mu"), ({"m_mu": math.inf}, "m_mu"),
    ({"m_e": 2.0, "m_mu": 1.0}, "m_e must be below m_mu"), ({"m_e": 1.0, "m_mu": 1.0}, "below"),
    ({"m_e": 1 - 1e-9, "m_mu": 1.0}, "m_e must be below m_mu by more than rounding"),
    ({"alpha": 0.0}, "alpha"), ({"alpha": -0.1}, "alpha"), ({"alpha": math.nan}, "alpha"),
    ({"alpha": math.inf}, "alpha"), ({"rho": math.nan}, "rho"), ({"delta": math.inf}, "delta"),
    ({"alpha": 1e308}, "alpha is too large: the first-order spectrum overflows"),
])
def test_physical_param_refuses(kwargs, word):
    with pytest.raises(ValueError, match=word):
        physical_param(**kwargs)


def test_physical_param_needs_numbers():
    with pytest.raises(TypeError, match="m_e"):
        physical_param(m_e="0.511")
    with pytest.raises(TypeError, match="m_mu"):
        physical_param(m_mu=True)


def test_no_function_is_nan_or_raises_a_flag_above_x0():
    # r from 1e-4 to 0.2; each x grid hugs x0 (its first doubles and a
    # geometric approach) and 1.  For 1 r in 300, x0 is one double above the
    # rounded 2 r / (1 + r^2), where ffm1 and ggm1 divide by zero.
    names = [n for n, t in TERMS.items()] + [t.twin for t in TERMS.values()]
    for r in np.geomspace(1e-4, 0.2, 300):
        p = physical_param(m_e=r, m_mu=1.0)
        x0 = p[7]
        x = np.concatenate([x0 + np.arange(1, 65) * np.spacing(x0),
                            x0 * (1 + np.geomspace(1e-15, 1e-2, 100)),
                            np.linspace(x0, 1, 500)[1:-1],
                            1 - np.geomspace(2**-53, 1e-2, 100)])
        with np.errstate(all="raise"):
            for name in names:
                assert np.isfinite(ufunc(name, x, p)).all(), (r, name)


def test_the_old_example_vector_is_below_threshold():
    # x0 = 0.00967 with the physical aem2: ffm1 is NaN just above it.
    old = P.copy()
    old[7] = 0.00967
    with np.errstate(invalid="ignore", divide="ignore"):
        assert math.isnan(ku.ffm1(0.009672, old))
    assert math.isfinite(ku.ffm1(np.nextafter(P[7], 1), P))


def test_massive_phase_space_needs_x_over_w():
    # Twice the integral of the massive Born F over (x0, 1) is the phase-space
    # factor 1 - 8y + 8y^3 - y^4 - 12 y^2 ln y, y = (m_e / m_mu)^2, only with
    # x0 = 2 r / (1 + r^2) (x = E / W), not with x0 = 2 r (x = 2 E / m_mu).
    t, w = np.polynomial.legendre.leggauss(80)
    t, w = (t + 1) / 2, w / 2

    def twice_integral(p):
        x0 = p[7]
        x = x0 + (1 - x0) * t * t      # takes the square root at x0 away
        return 2 * np.sum(w * ku.ffm0(x, p) * 2 * (1 - x0) * t)

    y = P[4]
    phase_space = 1 - 8 * y + 8 * y**3 - y**4 - 12 * y * y * math.log(y)
    assert abs(twice_integral(P) / phase_space - 1) < 1e-15
    wrong = P.copy()
    wrong[7] = 2 * M_E / M_MU
    assert abs(twice_integral(wrong) / phase_space - 1) > 1e-8


# --- TERMS ----------------------------------------------------------------

def test_terms_catalogue():
    pairs = [f.name for f in FUNCTIONS if f.family != "polylog" and f.name[0] == "f"]
    assert list(TERMS) == pairs and list(TERMS)[:3] == ["fff0", "ffm0", "ffl1"]
    assert all(t.name == k and t.name[0] == "f" and t.twin[0] == "g" for k, t in TERMS.items())
    table = {"fff0": (0, 0, (1, 3, 4, 8)), "ffm1": (1, 1, (5, 6, 7, 8)),
             "ffl3": (3, 3, (6, 7, 8)), "ffsp": (2, 3, (5, 6, 7, 8)),
             "fahe": (2, -1, (1, 3, 4, 6, 7, 8))}
    for name, (order, log_power, slots) in table.items():
        t = TERMS[name]
        assert (t.order, t.log_power, t.slots) == (order, log_power, slots), name
    assert all(t.meaning for t in TERMS.values())


def test_terms_read_only_their_slots():
    # Every slot a term does not list leaves both its functions unchanged.
    x = np.linspace(0.02, 0.98, 49)
    for t in TERMS.values():
        for slot in set(range(1, 12)) - set(t.slots):
            q = P.copy()
            q[slot - 1] += 0.05
            for name in (t.name, t.twin):
                assert np.array_equal(bits(ufunc(name, x, q)), bits(ufunc(name, x, P))), \
                    (name, slot)


def test_corrections_do_not_read_the_michel_parameters():
    readers = {n for n, t in TERMS.items() if {1, 2, 3, 4} & set(t.slots)}
    assert readers == {"fff0", "ffm0", "fahe"}


# --- refusals -------------------------------------------------------------

@pytest.mark.parametrize("terms, kwargs, why", [
    (["ffm0", "fff9"], {}, "unknown term 'fff9'"),
    (["ggm0"], {}, "named by its F function, here ffm0"),
    (["ddilog"], {}, "unknown term"),
    (["ffm0", "ffm0"], {}, "named twice"),
    ([], {}, "at least one"),
    (["fff0", "ffm0"], {}, "fff0 and ffm0"),
    (["ffm0", "ffl1", "fff1"], {}, "ffl1 and fff1 overlap"),
    (["ffl1", "ffm1"], {}, "ffl1 and ffm1 overlap"),
    (["fff1", "ffm1"], {}, "fff1 and ffm1 overlap"),
    (["ffm0", "ffsp"], {}, "ffsp needs aldp"),
    (["ffsp"], {"aldp": math.nan}, "aldp must be finite"),
])
def test_refused_compositions(terms, kwargs, why):
    with pytest.raises(ValueError, match=why):
        Spectrum(P, terms, **kwargs)


@pytest.mark.parametrize("param", [P[:10], list(P) + [0.0], np.tile(P, (2, 1))])
def test_refused_param(param):
    with pytest.raises(ValueError, match="11 numbers"):
        Spectrum(param, ["ffm0"])


@pytest.mark.parametrize("param, aldp, why", [
    (P.astype(complex), None, "param must be real numbers, not complex128"),
    (P.astype(str), None, "param must be real numbers, not <U"),
    (P.astype(bool), None, "param must be real numbers, not bool"),
    (np.zeros(11, dtype="datetime64[s]"), None, "param must be real numbers, not datetime64"),
    (np.ma.masked_array(P, mask=np.arange(11) == 7), None, "not a masked array"),
    (list(P[:10]) + [object()], None, "param must be real numbers, not object"),
    (P, True, "aldp must be a real number, not bool"),
    (P, "0.1", "aldp must be a real number, not str"),
])
def test_refused_param_types(param, aldp, why):
    """param and aldp are taken as strictly as x and the bin edges."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(TypeError, match=why):
            Spectrum(param, ["ffm0", "ffsp"], aldp=aldp)


@pytest.mark.parametrize("kwargs, why", [
    ({"polarization": math.nan}, "polarization"), ({"polarization": 1.5}, "polarization"),
    ({"polarization": -1.0000001}, "polarization"), ({"charge": 0}, "charge"),
    ({"charge": 2}, "charge"), ({"charge": -1.5}, "charge"), ({"charge": True}, "charge"),
])
def test_refused_muon(kwargs, why):
    with pytest.raises(ValueError, match=why):
        Spectrum(P, ["ffm0"]).density(0.5, 0.2, **kwargs)


# --- composed values --------------------------------------------------------

SECOND_ORDER = ["ffm0", "ffm1", "ffl2", "fnl2", "fns0", "ffs0", "fns1", "ffs1", "fffi",
                "ffsp", "ffvp", "fahe"]


def test_columns_are_the_functions_and_sums_add_in_order():
    s = Spectrum(list(P), SECOND_ORDER, aldp=0.1)
    x = np.linspace(0, 1, 3000).reshape(3, 1000, 1)
    per_term = s.terms(x)
    assert per_term.shape == x.shape + (len(SECOND_ORDER), 2)
    f = g = 0.0
    for i, name in enumerate(SECOND_ORDER):
        fi, gi = ufunc(name, x, P), ufunc(TERMS[name].twin, x, P)
        assert np.array_equal(bits(per_term[..., i, 0]), bits(fi)), name
        assert np.array_equal(bits(per_term[..., i, 1]), bits(gi)), name
        f, g = f + fi, g + gi
    F, G = s.evaluate(x)
    assert np.array_equal(bits(F), bits(f)) and np.array_equal(bits(G), bits(g))
    assert np.array_equal(bits(s.F(x)), bits(f)) and np.array_equal(bits(s.G(x)), bits(g))
    assert np.isfinite(F).all() and np.isfinite(G).all()
    assert F[0, 0, 0] == 0.0 and F[-1, -1, 0] == 0.0     # x = 0 and x = 1: outside


@pytest.mark.parametrize("slot", [5, 6, 7])  # L, the coupling, x0
def test_columns_with_a_nan_slot_differ_only_in_the_sign_of_nan(slot):
    p = P.copy()
    p[slot] = math.nan
    x = np.linspace(0, 1, 301)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # the ufuncs warn of their NaN
        for name in TERMS:
            column = Spectrum(p, [name], aldp=0.1).terms(x)
            for k, f in enumerate((name, TERMS[name].twin)):
                want = getattr(ku, f)(*((x, 0.1, p) if name == "ffsp" else (x, p)))
                np.testing.assert_array_equal(column[..., 0, k], want, err_msg=f)


def test_scalars_and_attributes():
    s = Spectrum(tuple(P), "ffm0")
    assert s.terms == ("ffm0",) and isinstance(s.terms, tuple) and s.aldp is None
    assert s.param.dtype == np.float64 and s.param is not P and np.array_equal(s.param, P)
    F, G = s.evaluate(np.float64(0.5))
    assert isinstance(F, np.float64) and F == ku.ffm0(0.5, P) and G == ku.ggm0(0.5, P)
    assert isinstance(s.density(0.5, 0.5), np.float64) and s.terms(0.5).shape == (1, 2)
    assert Spectrum(P, ["ffsp"], aldp=1).aldp == 1.0
    with pytest.raises(ValueError):
        s.param[0] = 0.8          # read-only: the spectrum was checked with it
    copy = pickle.loads(pickle.dumps(Spectrum(P, ["ffm0", "ffsp"], aldp=0.5)))
    assert copy.terms == ("ffm0", "ffsp") and copy.aldp == 0.5
    assert not copy.param.flags.writeable
    assert copy.F(0.5) == ku.ffm0(0.5, P) + ku.ffsp(0.5, 0.5, P)


@pytest.mark.parametrize("charge, cos, expected", [
    # The Born density of the Standard Model against the textbook form
    # x^2 [(3 - 2x) -/+ P cos(theta) (2x - 1)], - for mu-, + for mu+.
    (-1, 1.0, lambda x: x * x * ((3 - 2 * x) - 0.8 * (2 * x - 1))),
    (-1, -0.5, lambda x: x * x * ((3 - 2 * x) + 0.4 * (2 * x - 1))),
    (+1, 1.0, lambda x: x * x * ((3 - 2 * x) + 0.8 * (2 * x - 1))),
    (+1, -0.5, lambda x: x * x * ((3 - 2 * x) - 0.4 * (2 * x - 1))),
    (+1, 1.5, lambda x: 0.0 * x),
    (-1, -1.0001, lambda x: 0.0 * x),
])
def test_density_sign_convention(charge, cos, expected):
    x = np.linspace(0.05, 0.95, 19)
    d = Spectrum(P, ["fff0"]).density(x, cos, polarization=0.8, charge=charge)
    np.testing.assert_allclose(d, expected(x), rtol=1e-14, atol=1e-15)


def test_density_broadcasts():
    s = Spectrum(P, ["ffm0", "ffm1"])
    x, c = np.linspace(0.1, 0.9, 5), np.linspace(-1, 1, 3)[:, None]
    d = s.density(x, c, -0.3, +1)
    F, G = s.evaluate(x)
    assert d.shape == (3, 5)
    np.testing.assert_array_equal(d, F - (-0.3 * c) * G)


def test_polarization_and_charge_by_keyword_everywhere_positional_where_kept():
    s = Spectrum(P, ["ffm0", "ffm1"])
    x, edges, cos_edges = np.linspace(0.1, 0.9, 5), [P[7], 0.5, 1.0], [-1.0, 0.0, 1.0]
    np.testing.assert_array_equal(s.density(x, 0.3, polarization=-0.4, charge=+1),
                                  s.density(x, 0.3, -0.4, +1))
    np.testing.assert_array_equal(s.integrate(edges, cos_edges, polarization=-0.4, charge=+1),
                                  s.integrate(edges, cos_edges, -0.4, +1))
    events = s.sample(50, polarization=-0.4, charge=+1, rng=np.random.default_rng(3))
    again = s.sample(50, polarization=-0.4, charge=+1, rng=np.random.default_rng(3))
    assert all(np.array_equal(a, b) for a, b in zip(events, again))
    with pytest.raises(TypeError):
        s.sample(50, -0.4, +1)                        # keywords only, as always
    with pytest.raises(TypeError):
        s.asymmetry(x, +1)


@pytest.mark.parametrize("charge", [-1, +1])
def test_asymmetry_is_the_density_along_and_against_the_spin(charge):
    # d(cos) = F (1 + P cos A): A = (d(1) - d(-1)) / (d(1) + d(-1)) at P = 1.
    s = Spectrum(P, SECOND_ORDER, aldp=0.1)
    x = np.concatenate([np.linspace(0.011, 0.999, 500), [1 - 2**-40]])
    along, against = (s.density(x, c, polarization=1.0, charge=charge) for c in (1.0, -1.0))
    np.testing.assert_allclose(s.asymmetry(x, charge=charge),
                               (along - against) / (along + against), rtol=1e-13, atol=1e-15)
    # The massless Born form: a mu+ emits its fastest positrons along its spin.
    x = np.linspace(0.05, 0.95, 19)
    np.testing.assert_allclose(Spectrum(P, ["fff0"]).asymmetry(x, charge=charge),
                               charge * (2 * x - 1) / (3 - 2 * x), rtol=1e-14, atol=1e-15)


def test_asymmetry_outside_the_range_and_its_refusals():
    s = Spectrum(P, ["ffm0", "ffm1"])
    with np.errstate(all="raise"):
        a = s.asymmetry([0.0, P[7], 0.5, 1.0, 1.5])
    assert np.isnan(a[[0, 1, 3, 4]]).all() and np.isfinite(a[2])
    assert isinstance(s.asymmetry(0.5), np.float64)
    assert s.asymmetry(0.5, charge=+1) == -s.asymmetry(0.5)
    for charge in (0, 2, True):
        with pytest.raises(ValueError, match="charge"):
            s.asymmetry(0.5, charge=charge)
    with pytest.raises(TypeError):
        s.asymmetry(0.5, +1)                          # charge by keyword only


# --- Dask -----------------------------------------------------------------

def test_dask_gives_dask_with_the_same_bits():
    da = pytest.importorskip("dask.array")
    x = np.linspace(-0.1, 1.1, 2000).reshape(2, 1000, 1)
    lazy = da.from_array(x, chunks=(1, 300, 1))
    for param in (P, list(P), tuple(P), da.from_array(P, chunks=4)):
        s = Spectrum(param, SECOND_ORDER, aldp=0.1)
        F, G = s.evaluate(lazy)
        T = s.terms(lazy)
        D = s.density(lazy, da.from_array(np.full(x.shape, 0.3), chunks=(2, 500, 1)), 0.9, 1)
        A = s.asymmetry(lazy, charge=+1)
        for got in (F, G, T, D, A):
            assert isinstance(got, da.Array) and got.dtype == np.float64
        F0, G0 = s.evaluate(x)
        np.testing.assert_array_equal(bits(F.compute()), bits(F0))
        np.testing.assert_array_equal(bits(G.compute()), bits(G0))
        np.testing.assert_array_equal(bits(T.compute()), bits(s.terms(x)))
        np.testing.assert_array_equal(bits(D.compute()), bits(s.density(x, 0.3, 0.9, 1)))
        np.testing.assert_array_equal(bits(A.compute()), bits(s.asymmetry(x, charge=+1)))
    assert isinstance(Spectrum(P, ["ffm0"]).density(0.5, da.from_array(np.zeros(4))), da.Array)


def test_threads_share_a_spectrum():
    # The loops run without the interpreter lock; threads get the serial bits.
    from concurrent.futures import ThreadPoolExecutor
    s = Spectrum(P, SECOND_ORDER, aldp=0.1)
    xs = [np.random.default_rng(k).uniform(0, 1, 20000) for k in range(8)]
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda x: (s.evaluate(x), s.density(x, 0.5, 0.9, 1)), xs))
    for x, ((F, G), D) in zip(xs, results):
        F0, G0 = s.evaluate(x)
        assert np.array_equal(bits(F), bits(F0)) and np.array_equal(bits(G), bits(G0))
        assert np.array_equal(bits(D), bits(s.density(x, 0.5, 0.9, 1)))


def test_readme_python_quick_start_runs_as_written(capsys):
    # The README's first Python block prints what the README says it prints.
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    match = re.search(r"^```python\n(.*?)^```\n\nprints\n\n((?:    [^\n]*\n)+)", readme, re.S | re.M)
    block, printed = match.group(1), match.group(2)
    assert len(block.splitlines()) <= 15
    scope = {}
    exec(compile(block, "README.md", "exec"), scope)
    assert capsys.readouterr().out == "".join(line[4:] + "\n" for line in printed.splitlines())
    assert np.isfinite(scope["F_bins"]).all() and (scope["F_bins"] > 0).all()
    assert set(np.unique(scope["w"])) <= {-1.0, 1.0}


def test_names_are_parsed_and_rules_checked_once_per_spectrum():
    """Every method forwards to the one native spectrum made with the Spectrum
    (which parsed its names and checked the rules), and its envelope is built
    once for all the runs: no call makes another (templates make the spectra
    of their basis, as they say)."""
    from kolvex_spectrum import _core

    s = Spectrum(physical_param(), "first-order")
    native = s._core
    made, envelopes = _core.spectra_made(), _core.envelopes_made()
    x = np.linspace(0.1, 0.9, 7)
    s.evaluate(x), s.F(0.5), s.G(x), s.terms(x), s.density(x, 0.2, 0.5, 1), s.asymmetry(x)
    s.integrate([0.1, 0.5, 1.0]), s.integrate([0.1, 0.5, 1.0], [-1, 0, 1], 0.3, 1)
    s.bin_asymmetry([0.1, 0.5, 1.0])
    s.sample(1000, rng=1), s.sample(10, rng=2, charge=1), list(s.sample_chunks(100, rng=3, chunk=30))
    s.histogram(1000, [0.1, 0.5, 1.0], rng=4)
    assert (_core.spectra_made(), _core.envelopes_made()) == (made, envelopes + 1)
    assert s._core is native and s.terms._spectrum is s
