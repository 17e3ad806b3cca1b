"""kolvex_spectrum.momenta: four-momenta against the kinematic identities.

E^2 - |p|^2 = m_e^2, the angle to the spin, the azimuth about the spin uniform
(a chi-square over azimuth bins with a fixed seed), the energy scale from
quoted masses, the default masses against physical_param's vector, and the
seeds.
"""
import functools
import math

import numpy as np
import pytest

import kolvex_spectrum
from kolvex_spectrum import physical_param

# Masses in MeV given explicitly (quoted values), so that the identities do not
# depend on the defaults; the largest electron energy and the rest point.
M_E, M_MU = 0.51099895000, 105.6583755
W = (M_MU**2 + M_E**2) / (2 * M_MU)
X0 = 2 * (M_E / M_MU) / (1 + (M_E / M_MU) ** 2)
momenta = functools.partial(kolvex_spectrum.momenta, m_e=M_E, m_mu=M_MU)

SPINS = [(0, 0, 1), (0, 0, -1), (1, 0, 0), (0, -3, 0), (1, 2, -2), (0.3, -0.1, 5e-17)]


@pytest.fixture(scope="module")
def events():
    """x over (x0, 1) (the threshold and the end point among them) and cos theta
    over [-1, 1] (both poles among them)."""
    rng = np.random.default_rng(7)
    x = np.concatenate([[X0, 1.0, 1.0, 0.5], rng.uniform(X0, 1.0, 20000)])
    c = np.concatenate([[0.3, 1.0, -1.0, 0.0], rng.uniform(-1.0, 1.0, 20000)])
    return x, c


def unit(spin):
    s = np.asarray(spin, dtype=np.float64)
    return s / np.linalg.norm(s)


@pytest.mark.parametrize("spin", SPINS)
def test_identities(events, spin):
    x, c = events
    E, px, py, pz = momenta(x, c, spin=spin, rng=1)
    p = np.sqrt(px**2 + py**2 + pz**2)
    np.testing.assert_allclose(E, x * W, rtol=1e-15)
    # The invariant mass, computed as (E - p)(E + p) to keep its digits.
    np.testing.assert_allclose((E - p) * (E + p), M_E**2, rtol=1e-9)
    s = unit(spin)
    moving = p > 0
    cos_back = (px * s[0] + py * s[1] + pz * s[2])[moving] / p[moving]
    np.testing.assert_allclose(cos_back, c[moving], rtol=0, atol=1e-13)


def test_at_threshold_the_electron_is_at_rest():
    E, px, py, pz = momenta([X0], [0.2], rng=0)
    np.testing.assert_allclose(E, [M_E], rtol=1e-12)
    assert np.all(np.abs([px, py, pz]) < 1e-6)
    # Below the mass there is no electron of the decay (it was given E < m_e
    # and a zero momentum).
    for below in (0.5 * X0, np.nextafter(X0, 0.0), 0.0):
        with pytest.raises(ValueError, match=r"x must lie in \[x0, 1\], x0 = 0.00967"):
            momenta([X0, below], [0.2, -0.7], rng=0)


@pytest.mark.parametrize("spin", [(0, 0, 1), (1, 2, -2)])
def test_azimuth_is_uniform(spin):
    n, bins = 200000, 24
    E, px, py, pz = momenta(np.full(n, 0.7), np.full(n, 0.25), spin=spin, rng=2026)
    p = np.stack([px, py, pz], axis=-1)
    s = unit(spin)
    # A frame about the spin, built here independently of the code's.
    a = np.cross(s, [0.0, 1.0, 0.0] if abs(s[1]) < 0.9 else [1.0, 0.0, 0.0])
    a /= np.linalg.norm(a)
    b = np.cross(s, a)
    phi = np.arctan2(p @ b, p @ a)
    counts, _ = np.histogram(phi, bins=bins, range=(-np.pi, np.pi))
    chi2 = np.sum((counts - n / bins) ** 2 / (n / bins))
    # The chi-square's 99.9 % point for 23 degrees of freedom is 49.7.
    assert chi2 < 49.7
    # The transverse part has no preferred direction: its mean is ~ 0.
    transverse = p - np.outer(p @ s, s)
    spread = np.linalg.norm(transverse, axis=1).mean()
    assert np.linalg.norm(transverse.mean(axis=0)) < 5 * spread / np.sqrt(n)


def test_seeds():
    x, c = np.linspace(0.1, 1.0, 50), np.linspace(-1.0, 1.0, 50)
    first = momenta(x, c, rng=11)
    for rng in (11, np.random.SeedSequence(11), np.random.default_rng(11)):
        for a, b in zip(first, momenta(x, c, rng=rng)):
            np.testing.assert_array_equal(a, b)
    assert not np.array_equal(first[1], momenta(x, c, rng=12)[1])


def test_shapes_broadcast():
    E, px, py, pz = momenta(np.full((3, 1), 0.5), np.linspace(-1, 1, 4), rng=0)
    assert E.shape == px.shape == py.shape == pz.shape == (3, 4)
    assert E.dtype == np.float64


def test_default_masses_are_physical_params():
    # E / m_e = x W / m_e = x (1 + r^2) / (2 r), r^2 = (m_e / m_mu)^2 read from
    # physical_param's vector: the mass ratio of the defaults is its own.
    r = math.sqrt(physical_param()[4])
    x = 0.1
    E, px, py, pz = kolvex_spectrum.momenta(x, 0.3, rng=0)
    p = math.sqrt(px**2 + py**2 + pz**2)
    np.testing.assert_allclose(E / math.sqrt((E - p) * (E + p)), x * (1 + r * r) / (2 * r),
                               rtol=1e-11)


def test_masses_in_other_units():
    # In GeV the energies and momenta scale by 1e-3.
    E, px, _, _ = momenta([0.6], [0.1], rng=3)
    E_gev, px_gev, _, _ = momenta([0.6], [0.1], rng=3, m_e=M_E * 1e-3, m_mu=M_MU * 1e-3)
    np.testing.assert_allclose([E_gev[0], px_gev[0]], [E[0] * 1e-3, px[0] * 1e-3], rtol=1e-13)


@pytest.mark.parametrize("kwargs, match", [
    ({"spin": (0, 0, 0)}, "spin"),
    ({"spin": (0, 1)}, "spin"),
    ({"spin": (0, np.nan, 1)}, "spin"),
    ({"m_e": 200.0}, "m_e must be below m_mu"),
    ({"m_e": -1.0}, "m_e must be positive"),
])
def test_bad_arguments(kwargs, match):
    with pytest.raises(ValueError, match=match):
        momenta([0.5], [0.5], **kwargs)


@pytest.mark.parametrize("x, cos_theta, match", [
    ([0.5, 0.6], [0.5, 1.5], "cos_theta"),
    ([0.5, 0.6], [0.5, np.nan], "cos_theta"),
    ([0.5, 52.8], [0.5, 0.5], "x must"),
    ([np.nan], [0.5], "x must"),
])
def test_events_outside_the_range_raise(x, cos_theta, match):
    with pytest.raises(ValueError, match=match):
        momenta(x, cos_theta)


def test_workers_give_the_bits_of_one_thread():
    # Enough points for four threads' shares of unequal length, in two
    # dimensions, and a spin off every axis: every count the same doubles.
    rng = np.random.default_rng(5)
    x = rng.uniform(X0, 1.0, (3, 100_003))
    c = rng.uniform(-1.0, 1.0, (1, 100_003))
    one = momenta(x, c, spin=(0.3, -0.5, 0.8), rng=9)
    for workers in (2, 3, 4, -1):
        for a, b in zip(one, momenta(x, c, spin=(0.3, -0.5, 0.8), rng=9, workers=workers)):
            np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("workers, error", [(0, ValueError), (-2, ValueError),
                                            (1.5, TypeError), (True, TypeError)])
def test_bad_workers(workers, error):
    with pytest.raises(error, match="workers"):
        momenta([0.5], [0.5], workers=workers)


# What the converters refuse, and what sample refuses as rng, momenta refuses
# too, with their words.
@pytest.mark.parametrize("x, cos_theta, rng, match", [
    (["0.5"], [0.5], 0, "x must be real numbers, not <U3"),
    ([True], [0.5], 0, "x must be real numbers, not bool"),
    (np.array([0.5], dtype=object), [0.5], 0, "x must be real numbers, not object"),
    ([0.5], ["0.5"], 0, "cos_theta must be real numbers"),
    ([0.5], [False], 0, "cos_theta must be real numbers, not bool"),
    ([0.5], [0.5], np.random.RandomState(1), "rng must be None, an int, .* got RandomState"),
    ([0.5], [0.5], np.random.PCG64(1), "rng must be None, an int, .* got PCG64"),
    ([0.5], [0.5], 1.5, "got float"),
], ids=["string", "bool", "object", "cos-string", "cos-bool", "RandomState", "PCG64", "float"])
def test_what_momenta_refuses(x, cos_theta, rng, match):
    with pytest.raises(TypeError, match=match):
        momenta(x, cos_theta, rng=rng)


@pytest.mark.parametrize("spin", [(1e308, 1e308, 0), (-1e300, 0, 1e300), (1e-200, 0, 1e-200),
                                  (5e-324, 0, 0)])
def test_spins_whose_squares_overflow_or_underflow(spin):
    # The direction is what counts: as that of the same vector in ordinary sizes.
    got = momenta([0.6, 0.3], [0.4, -0.8], spin=spin, rng=9)
    ordinary = momenta([0.6, 0.3], [0.4, -0.8], spin=np.sign(spin), rng=9)
    for a, b in zip(got, ordinary):
        np.testing.assert_allclose(a, b, rtol=1e-14, atol=1e-14)
