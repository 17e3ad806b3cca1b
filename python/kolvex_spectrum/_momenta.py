"""Four-momenta of decay electrons in the muon rest frame, from (x, cos theta).

The energy is E = x W with W = (m_mu^2 + m_e^2) / (2 m_mu), the largest
electron energy; the momentum has length sqrt(E^2 - m_e^2) (0 below the mass),
both from the package's maps energy_from_x and momentum_from_x, and makes the
angle theta with the muon spin, its azimuth about the spin drawn uniformly.
Checked by the identities E^2 - |p|^2 = m_e^2 and p.s / |p| = cos theta and by
the azimuth's distribution.
"""

from __future__ import annotations

import inspect
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum._kinematics import _reals, energy_from_x, lower_end, momentum_from_x
from kolvex_spectrum._param import physical_param
from kolvex_spectrum._runs import resolve_workers, root_seed

# The masses physical_param defaults to, read from it so that the two agree.
_DEFAULTS = inspect.signature(physical_param).parameters
M_E: float = _DEFAULTS["m_e"].default
M_MU: float = _DEFAULTS["m_mu"].default
# The fewest points a thread takes: below it, handing out the work costs more
# than it saves.
_PER_THREAD = 1 << 16


def _spin_axis(spin: ArrayLike) -> NDArray[np.float64]:
    s = np.asarray(spin)
    if s.shape != (3,) or s.dtype.kind not in "iuf":
        raise ValueError(f"spin must be three real numbers, got {spin!r}")
    axis: NDArray[np.float64] = s.astype(np.float64)
    largest = float(np.max(np.abs(axis)))
    if not (np.isfinite(largest) and largest > 0.0):
        raise ValueError(f"spin must be a finite non-zero vector, got {spin!r}")
    with np.errstate(over="ignore", under="ignore"):
        norm = float(np.sqrt(axis @ axis))
    if not (np.isfinite(norm) and norm > 0.0):
        # Components whose squares overflow or underflow: the vector over its
        # largest component first.
        axis = axis / largest
        norm = float(np.sqrt(axis @ axis))
    return axis / norm


def _check_rng(rng: object) -> None:
    """The rule of the runs for rng, and its words: None, an int >= 0, a
    SeedSequence or a Generator (a Generator is used as it is, not seeded
    from)."""
    if not isinstance(rng, np.random.Generator):
        root_seed(rng)


def _frame(s: NDArray[np.float64]) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """Two unit vectors that make a right-handed orthonormal frame (u, v, s)."""
    # Cross with the coordinate axis least aligned with s: never degenerate.
    helper = np.zeros(3)
    helper[int(np.argmin(np.abs(s)))] = 1.0
    u = np.cross(helper, s)
    u /= np.sqrt(u @ u)
    return u, np.cross(s, u)


def momenta(x: ArrayLike, cos_theta: ArrayLike, *, spin: ArrayLike = (0, 0, 1),
            rng: int | np.random.SeedSequence | np.random.Generator | None = None,
            m_e: float = M_E, m_mu: float = M_MU, workers: int = 1
            ) -> tuple[NDArray[np.float64], NDArray[np.float64], NDArray[np.float64],
                       NDArray[np.float64]]:
    """Four-momenta of electrons in the muon rest frame.

    Parameters
    ----------
    x : array_like
        The reduced energies E / W, W = (m_mu^2 + m_e^2) / (2 m_mu).
    cos_theta : array_like
        The cosines of the angle between the muon spin and the electron
        momentum; broadcast against `x`.
    spin : array_like of 3 floats, optional
        The direction of the muon spin (normalised here).
    rng : {None, int, numpy.random.SeedSequence, numpy.random.Generator}, optional
        The source of the azimuths about the spin, as for
        `numpy.random.default_rng` (a Generator is drawn from as it is); the
        types that `Spectrum.sample` takes, and no others.
    m_e, m_mu : float, optional
        The electron and muon masses in MeV; the defaults are those of
        `physical_param`.
    workers : int, optional
        The threads the points are shared among (SciPy's convention), -1
        for every core the process may use.  The result is the same for
        every count: the azimuths are drawn first, in one call.

    Returns
    -------
    E, px, py, pz : ndarray
        float64 arrays of the broadcast shape (NumPy scalars for scalar
        input), in MeV: E = x W, the momentum of
        length sqrt(max(E^2 - m_e^2, 0)) at the angle arccos(cos_theta) to
        `spin`, its azimuth about `spin` uniform in [0, 2 pi).

    Raises
    ------
    ValueError
        `spin` not three finite numbers or zero; a mass not positive and
        finite or m_e >= m_mu; an x outside [x0, 1], x0 = 2 r / (1 + r^2)
        with r = m_e / m_mu the x of an electron at rest, or a cos_theta
        outside [-1, 1] (NaN included); workers neither positive nor -1.
    TypeError
        x or cos_theta not real numbers (strings, bools, objects), a mass
        that is not a real number, an rng of another type (a legacy
        RandomState, a bit generator), workers not an int.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import momenta
    >>> E, px, py, pz = momenta([0.5, 1.0], [0.0, 1.0], rng=1)
    >>> bool(np.allclose(E**2 - px**2 - py**2 - pz**2, 0.51099895**2))
    True
    """
    s = _spin_axis(spin)
    x, c = np.broadcast_arrays(_reals(x, "x"), _reals(cos_theta, "cos_theta"))
    _check_rng(rng)
    # x outside [x0, 1] is no electron of the decay (an energy passed for x,
    # or one below the electron's mass).
    energy = np.asarray(energy_from_x(x, m_e=m_e, m_mu=m_mu))
    x0 = lower_end(m_e, m_mu)
    if not ((x >= x0) & (x <= 1.0)).all():
        raise ValueError(f"x must lie in [x0, 1], x0 = {x0!r} where E = m_e")
    if not (np.abs(c) <= 1.0).all():
        raise ValueError("cos_theta must lie in [-1, 1]")
    threads = resolve_workers(workers)
    generator = np.random.default_rng(rng)
    phi = generator.uniform(0.0, 2.0 * np.pi, size=x.shape)
    u, v = _frame(s)
    flat = [np.ascontiguousarray(a).reshape(-1) for a in (x, c, phi)]
    out = [np.empty(x.size) for _ in range(3)]

    def part(lo: int, hi: int) -> None:
        xs, cs, phis = (a[lo:hi] for a in flat)
        # The momentum map of the package; where x0 rounds to an energy a
        # little below the rest energy, and the map gives NaN, the electron
        # is at rest.
        p = np.nan_to_num(np.asarray(momentum_from_x(xs, m_e=m_e, m_mu=m_mu)), nan=0.0)
        along = p * cs
        across = p * np.sqrt(1.0 - cs * cs)
        a, b = across * np.cos(phis), across * np.sin(phis)
        for k in range(3):
            out[k][lo:hi] = a * u[k] + b * v[k] + along * s[k]

    pieces = max(1, min(threads, x.size // _PER_THREAD))
    bounds = [x.size * k // pieces for k in range(pieces + 1)]
    if pieces == 1:
        part(0, x.size)
    else:
        with ThreadPoolExecutor(pieces) as pool:
            for done in [pool.submit(part, lo, hi) for lo, hi in zip(bounds, bounds[1:])]:
                done.result()
    px, py, pz = (o.reshape(x.shape) for o in out)
    # NumPy scalars for scalar input, as the package's functions give them.
    return energy[()], px[()], py[()], pz[()]
