"""Spectrum: the sum of named terms of kolvex into F and G, through the
header-only physics layer (its composition rules and checks), and what it
gives: the decay density, its asymmetry, bin integrals, templates and events.
The methods convert their arguments and hand the work to the compiled layer,
to the bin integrals (_integrate), the templates (_templates) and the runs
(_sample, _histogram)."""

from __future__ import annotations

from collections.abc import Iterable
from typing import TYPE_CHECKING, Any, Union, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum import _checks, _core
from kolvex_spectrum._checks import doubles as _doubles
from kolvex_spectrum._checks import muon, scalar as _scalar
from kolvex_spectrum._checks import workers as _workers
from kolvex_spectrum._dask import blockwise, dask_array
from kolvex_spectrum._histogram import histogram as _histogram
from kolvex_spectrum._integrate import integrate as _integrate
from kolvex_spectrum._param import as_param
from kolvex_spectrum._runs import CHUNK
from kolvex_spectrum._sample import Chunks
from kolvex_spectrum._sample import sample as _sample
from kolvex_spectrum._sample import sample_chunks as _sample_chunks
from kolvex_spectrum._templates import Templates
from kolvex_spectrum._terms import TermNames
from kolvex_spectrum._variables import integrate_variable as _integrate_variable

if TYPE_CHECKING:
    from kolvex_spectrum.response import Response

if TYPE_CHECKING:
    import boost_histogram as bh

__all__ = ["Spectrum"]

#: The values of the functions: float64 arrays.
FloatArray = NDArray[np.float64]

#: What `rng` takes: a seed of a run (None, an int, a SeedSequence, a Generator).
SeedLike = Union[None, int, np.random.SeedSequence, np.random.Generator]


class Spectrum:
    """The sum of named F/G term pairs of kolvex at one parameter vector.

    Parameters
    ----------
    param : array_like, shape (11,)
        The parameter vector; `physical_param` builds it.
    terms : str or iterable of str
        F names from `TERMS`, each bringing its G twin, added in the order
        named; or one name of `PRESETS`.
    aldp : float, optional
        The number ``ffsp`` reads (its bracket is a cubic in L + 2 aldp);
        required with ``ffsp``.
    precision : {"exact", "fast"}, optional
        ``"exact"`` (the default): every value the sum of the kolvex
        functions' doubles, bit for bit.  ``"fast"``: the same terms through
        a faster evaluation (vector logarithms over blocks of points, the
        dilogarithms from the logarithms each point holds), within 1e-12 of
        the exact values relative to each term where it is not cancelling
        (docs/accuracy.md gives the bound per term); every method follows it.

    Attributes
    ----------
    param : ndarray of float64, shape (11,)
        A read-only copy of param.
    terms : tuple of str
        The names of the terms; ``terms(x)`` gives the values of each.
    aldp : float or None
        aldp as given.
    precision : str
        precision as given.

    Raises
    ------
    ValueError
        If param does not hold 11 numbers, a name is unknown (a single
        unknown string: the message lists the presets and the terms) or named twice,
        there is none, two terms hold the same physics (``fff0`` with
        ``ffm0``; any two of ``ffl1``, ``fff1``, ``ffm1``), or ``ffsp`` has no
        aldp, or precision is neither ``"exact"`` nor ``"fast"``.
    TypeError
        If param is not real numbers (complex, strings, bools, dates, a
        masked array) or aldp not a real number.

    Notes
    -----
    The decay density, for a muon of polarization P and the angle theta
    between its spin and the electron momentum, is
    ``d^2 Gamma / dx dcos(theta) = Gamma_0 (F + P cos(theta) G)`` for mu-
    (charge -1) and ``F - P cos(theta) G`` for mu+ (charge +1), Gamma_0 the
    Born width at m_e = 0.  Every method that depends on the muon takes
    ``polarization`` and ``charge`` by keyword (`density` and `integrate`
    by position as well).  Every method takes NumPy arrays, and `evaluate`,
    `F`, `G`, `density`, `asymmetry` and `terms` take Dask arrays too,
    returning Dask arrays evaluated chunk by chunk.  `evaluate`, `F`, `G`,
    `terms`, `density`, `integrate`, `sample` and `histogram` take
    ``workers`` (SciPy's convention): the threads the compiled layer shares
    the work among, -1 for every core the process may use.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
    >>> s
    Spectrum([0.75, 0.0, 1.0, 0.75, ...], ('ffm0', 'ffm1'))
    >>> F, G = s.evaluate([0.25, 0.5, 0.75])
    >>> F.round(4), G.round(4)
    (array([0.1673, 0.51  , 0.837 ]), array([ 0.0292, -0.0069, -0.2869]))
    >>> Spectrum(physical_param(), ["fff1", "ffm1"])
    Traceback (most recent call last):
    ...
    ValueError: ...
    """

    param: FloatArray
    terms: TermNames
    aldp: float | None
    precision: str

    def __init__(self, param: ArrayLike, terms: str | Iterable[str], *,
                 aldp: float | None = None, precision: str = "exact") -> None:
        values = as_param(param)
        named = terms if isinstance(terms, str) else tuple(terms)
        aldp = _checks.aldp(aldp)
        if not isinstance(precision, str) or precision not in ("exact", "fast"):
            raise ValueError(f'precision must be "exact" or "fast", got {precision!r}')
        # The names parsed and the rules checked once, by the native spectrum
        # every method forwards to.
        self._core = _core.Spectrum(values, named, aldp, precision == "fast")
        names = TermNames(self._core.names)
        names._spectrum = self
        self.param = values
        self.terms = names
        self.aldp = aldp
        self.precision = precision

    def __reduce__(self) -> tuple[Any, tuple[FloatArray, tuple[str, ...], float | None, str]]:
        return _rebuild, (self.param, tuple(self.terms), self.aldp, self.precision)

    def __repr__(self) -> str:
        aldp = "" if self.aldp is None else f", aldp={self.aldp!r}"
        precision = "" if self.precision == "exact" else f", precision={self.precision!r}"
        return f"Spectrum({self.param.tolist()!r}, {tuple(self.terms)!r}{aldp}{precision})"

    # Blocks of x: NumPy arrays in, NumPy arrays out; workers checked.
    def _sums_block(self, x: ArrayLike, workers: int = 1) -> FloatArray:
        return self._core.sums(_doubles(x, "x"), workers)

    def _terms_block(self, x: ArrayLike, workers: int = 1) -> FloatArray:
        return self._core.terms(_doubles(x, "x"), workers)

    def _sums(self, x: ArrayLike, workers: int) -> FloatArray:
        """F and G stacked on a last axis of 2, NumPy or Dask."""
        w = _workers(workers)
        da = dask_array(x)
        if da is not None:
            result: FloatArray = blockwise(da, self._sums_block, [x], (2,), workers=w)
            return result
        return self._sums_block(x, w)

    @overload
    def evaluate(self, x: float, *, workers: int = ...) -> tuple[np.float64, np.float64]: ...
    @overload
    def evaluate(self, x: ArrayLike, *, workers: int = ...) -> tuple[FloatArray, FloatArray]: ...

    def evaluate(self, x: ArrayLike, *, workers: int = 1) -> tuple[Any, Any]:
        """The composed F and G at x.

        Parameters
        ----------
        x : array_like or dask.array.Array
            Reduced electron energies E / W, of any shape.
        workers : int, optional
            At most this many threads share the points (default 1), and
            never more than the cores the process may use or than there is
            work for; -1 for every core; the values are the same bits for every
            count.

        Returns
        -------
        F, G : ndarray of float64 or float64
            The sums of the terms' F and G, added in the order named, of x's
            shape (NumPy scalars for a scalar x, Dask arrays for a Dask x);
            0 outside x0 < x < 1.

        Raises
        ------
        TypeError
            If x does not hold real numbers, or workers is not an int.
        ValueError
            If workers is neither positive nor -1.

        See Also
        --------
        terms : the values of each term.

        Examples
        --------
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> F, G = Spectrum(physical_param(), ["ffm0", "ffm1"]).evaluate(0.5)
        >>> print(f"F = {F:.6f}, G = {G:.6f}")
        F = 0.509975, G = -0.006852
        """
        if isinstance(x, float) and workers == 1 and type(workers) is int:
            # One point on one thread: the scalars without the arrays.
            return self._core.scalar(x)
        fg = self._sums(x, workers)
        return _scalar(fg[..., 0]), _scalar(fg[..., 1])

    @overload
    def F(self, x: float, *, workers: int = ...) -> np.float64: ...
    @overload
    def F(self, x: ArrayLike, *, workers: int = ...) -> FloatArray: ...

    def F(self, x: ArrayLike, *, workers: int = 1) -> Any:
        """The composed isotropic spectrum F at x.

        Parameters
        ----------
        x : array_like or dask.array.Array
            Reduced electron energies E / W.
        workers : int, optional
            At most this many threads share the points (default 1), and
            never more than the cores the process may use or than there is
            work for; -1 for every core; the values are the same bits for every
            count.

        Returns
        -------
        ndarray of float64 or float64
            F at each x, the first of `evaluate`'s results.

        Examples
        --------
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> print(round(Spectrum(physical_param(), "fff0").F(0.5), 12))
        0.5
        """
        return self.evaluate(x, workers=workers)[0]

    @overload
    def G(self, x: float, *, workers: int = ...) -> np.float64: ...
    @overload
    def G(self, x: ArrayLike, *, workers: int = ...) -> FloatArray: ...

    def G(self, x: ArrayLike, *, workers: int = 1) -> Any:
        """The composed anisotropic spectrum G at x, with the sign of the mu-.

        Parameters
        ----------
        x : array_like or dask.array.Array
            Reduced electron energies E / W.
        workers : int, optional
            At most this many threads share the points (default 1), and
            never more than the cores the process may use or than there is
            work for; -1 for every core; the values are the same bits for every
            count.

        Returns
        -------
        ndarray of float64 or float64
            G at each x, the second of `evaluate`'s results.

        Examples
        --------
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> print(round(Spectrum(physical_param(), "fff0").G(1.0 - 1e-12), 9))
        -1.0
        """
        return self.evaluate(x, workers=workers)[1]

    @overload
    def density(self, x: float, cos_theta: float, polarization: float = ...,
                charge: int = ..., *, workers: int = ...) -> np.float64: ...
    @overload
    def density(self, x: ArrayLike, cos_theta: ArrayLike, polarization: float = ...,
                charge: int = ..., *, workers: int = ...) -> FloatArray: ...

    def density(self, x: ArrayLike, cos_theta: ArrayLike, polarization: float = 1.0,
                charge: int = -1, *, workers: int = 1) -> Any:
        """The decay density in x and cos(theta), up to a constant factor.

        F + P cos(theta) G for charge -1 (mu-), F - P cos(theta) G for
        charge +1 (mu+); theta is the angle between the muon spin and the
        electron momentum, P the polarization.

        Parameters
        ----------
        x : array_like or dask.array.Array
            Reduced electron energies E / W.
        cos_theta : array_like or dask.array.Array
            cos(theta), broadcast against x.
        polarization : float, optional
            P, in [-1, 1] (default 1).
        charge : {-1, +1}, optional
            The muon's charge (default -1, mu-).
        workers : int, optional
            At most this many threads share the points (default 1), and
            never more than the cores the process may use or than there is
            work for; -1 for every core; the values are the same bits for every
            count.

        Returns
        -------
        ndarray of float64 or float64
            The density at each pair, of the broadcast shape; 0 outside
            x0 < x < 1 and -1 <= cos(theta) <= 1.

        Raises
        ------
        ValueError
            If the polarization is NaN or outside [-1, 1], or the charge is
            not -1 or +1.
        TypeError
            If the polarization is not a real number, or x or cos_theta do
            not hold real numbers.

        Examples
        --------
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> born = Spectrum(physical_param(), ["fff0"])
        >>> along = born.density(0.9, 1.0, polarization=1.0, charge=+1)
        >>> against = born.density(0.9, -1.0, polarization=1.0, charge=+1)
        >>> print(f"{along:.4f} {against:.4f}")
        1.6200 0.3240
        """
        p, q = muon(polarization, charge)
        w = _workers(workers)
        da = dask_array(x, cos_theta)
        if da is not None:
            return blockwise(da, self._density_block, [x, cos_theta], polarization=p, charge=q,
                             workers=w)
        return _scalar(self._density_block(x, cos_theta, p, q, w))

    @overload
    def asymmetry(self, x: float, *, charge: int = ...) -> np.float64: ...
    @overload
    def asymmetry(self, x: ArrayLike, *, charge: int = ...) -> FloatArray: ...

    def asymmetry(self, x: ArrayLike, *, charge: int = -1) -> Any:
        """The asymmetry coefficient of the decay density at x.

        A(x) such that the density is F(x) (1 + P cos(theta) A(x)): G / F for
        charge -1 (mu-), -G / F for charge +1 (mu+).

        Parameters
        ----------
        x : array_like or dask.array.Array
            Reduced electron energies E / W.
        charge : {-1, +1}, optional
            The muon's charge (default -1, mu-).

        Returns
        -------
        ndarray of float64 or float64
            A at each x, of x's shape (a NumPy scalar for a scalar x); NaN
            outside x0 < x < 1, where F and G are 0.

        Raises
        ------
        ValueError
            If charge is not -1 or +1.
        TypeError
            If x does not hold real numbers.

        Examples
        --------
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> born = Spectrum(physical_param(), ["ffm0"])
        >>> born.asymmetry([0.25, 0.75, 1.0 - 1e-9], charge=+1).round(4)
        array([-0.1999,  0.3333,  1.    ])
        """
        _, q = muon(1.0, charge)
        da = dask_array(x)
        if da is not None:
            return blockwise(da, self._asymmetry_block, [x], charge=q)
        return _scalar(self._asymmetry_block(x, q))

    def _asymmetry_block(self, x: ArrayLike, charge: int) -> FloatArray:
        fg = self._sums_block(x)
        return _asymmetry(fg[..., 0], fg[..., 1], charge)

    def bin_asymmetry(self, edges: ArrayLike, *, charge: int = -1,
                      workers: int = 1) -> FloatArray:
        """The asymmetry coefficient of each x bin.

        A_bin such that the integral of the density over the bin is
        F_bin (1 + P cos(theta) A_bin): G_bin / F_bin for charge -1 (mu-),
        -G_bin / F_bin for charge +1 (mu+), F_bin and G_bin the integrals of
        `integrate`.  Over a wide bin it differs from `asymmetry` at any one x.

        Parameters
        ----------
        edges : array_like, shape (n + 1,)
            The x edges, as for `integrate`.
        charge : {-1, +1}, optional
            The muon's charge (default -1, mu-).
        workers : int, optional
            At most this many threads share the bins (default 1), and
            never more than the cores the process may use or than there is
            work for; -1 for every core; the same bits for every count.

        Returns
        -------
        ndarray of float64, shape (n,)
            A_bin of each bin; NaN where F_bin is 0.

        Raises
        ------
        ValueError
            Edges that `integrate` refuses; a charge other than -1 and +1.

        Examples
        --------
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> born = Spectrum(physical_param(), ["ffm0"])
        >>> born.bin_asymmetry([0.5, 0.75, 1.0], charge=+1).round(4)
        array([0.1647, 0.6308])
        """
        _, q = muon(1.0, charge)
        f, g = self.integrate(edges, workers=workers)
        return _asymmetry(f, g, q)

    def _density_block(self, x: ArrayLike, cos_theta: ArrayLike, polarization: float,
                       charge: int, workers: int = 1) -> FloatArray:
        xs, cs = np.broadcast_arrays(_doubles(x, "x"), _doubles(cos_theta, "cos_theta"))
        return self._core.density(np.asarray(xs, order="C"), np.asarray(cs, order="C"),
                                  polarization, charge, workers)

    @overload
    def integrate(self, edges: ArrayLike, cos_edges: None = ..., polarization: float = ...,
                  charge: int = ..., *, workers: int = ..., variable: str = ...,
                  m_e: float | None = ..., m_mu: float | None = ...,
                  response: Response | None = ...) -> tuple[FloatArray, FloatArray]: ...
    @overload
    def integrate(self, edges: ArrayLike, cos_edges: ArrayLike, polarization: float = ...,
                  charge: int = ..., *, workers: int = ..., variable: str = ...,
                  m_e: float | None = ..., m_mu: float | None = ...,
                  response: Response | None = ...) -> FloatArray: ...

    def integrate(self, edges: ArrayLike, cos_edges: ArrayLike | None = None,
                  polarization: float = 1.0, charge: int = -1, *,
                  workers: int = 1, variable: str = "x", m_e: float | None = None,
                  m_mu: float | None = None, response: Response | None = None
                  ) -> tuple[FloatArray, FloatArray] | FloatArray:
        """The integrals of the spectrum over histogram bins.

        Parameters
        ----------
        edges : array_like, shape (n + 1,)
            The edges of n bins, strictly increasing: in x within [x0, 1]
            (x0 = ``param[7]``; the bins may reach both ends), or energies
            or momenta in the unit of the masses (MeV by default) with
            `variable`, any finite values (momenta >= 0): a bin above the
            end point, or below the electron's rest energy, holds 0, one
            straddling it is integrated up to it.  With `response`, the
            measured bins.
        cos_edges : array_like, shape (m + 1,), optional
            cos(theta) edges of m bins, strictly increasing, within [-1, 1].
        polarization : float, optional
            P, in [-1, 1] (default 1); used with cos_edges.
        charge : {-1, +1}, optional
            The muon's charge (default -1, mu-); used with cos_edges.
        workers : int, optional
            At most this many threads share the bins (default 1), and
            never more than the cores the process may use or than there is
            work for; -1 for every core; the integrals are the same bits for every
            count (the tolerance's floor over all the bins is formed once
            per call).
        variable : {"x", "energy", "momentum"}, optional
            What the edges are (default ``"x"``): x = E / W, the electron's
            energy E or its momentum p.
        m_e, m_mu : float, optional
            The masses of the energy and momentum (as `x_from_energy` takes
            them; default those of `physical_param`); refused where
            (m_e / m_mu)^2 differs from the spectrum's aem2 by more than
            1e-12 relative.
        response : kolvex_spectrum.response.Gaussian or Matrix, optional
            The detector's response: the integrals are then the expected
            contents of the measured bins `edges` (and `cos_edges`).

        Returns
        -------
        F_bins, G_bins : ndarray of float64, shape (n,)
            Without cos_edges: the integrals of the composed F and G over
            each bin.
        table : ndarray of float64, shape (n, m)
            With cos_edges: the integral of the density (F + P cos(theta) G
            for mu-, F - P cos(theta) G for mu+) over each x bin (rows) and
            cos(theta) bin (columns).

        Raises
        ------
        ValueError
            If the edges are fewer than two, not one-dimensional, NaN, not
            strictly increasing or outside their range, or the polarization
            or charge is refused as by `density`.

        See Also
        --------
        density : the density integrated here.

        Examples
        --------
        >>> import numpy as np
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> p = physical_param()
        >>> s = Spectrum(p, ["ffm0", "ffm1"])
        >>> F_bins, G_bins = s.integrate([p[7], 0.5, 1.0])
        >>> F_bins.round(5), G_bins.round(5)
        (array([0.09844, 0.39937]), array([ 0.00908, -0.17461]))
        >>> s.integrate(np.linspace(p[7], 1, 3), [-1, 0, 1], polarization=-1, charge=+1).round(5)
        array([[0.0964 , 0.10544],
               [0.48417, 0.3096 ]])
        >>> E = s.integrate([20.0, 40.0, 52.0, 60.0], variable="energy")[0]
        >>> E.round(5)                          # the last bin integrated up to the end point
        array([0.22785, 0.20835, 0.01431])
        """
        result: tuple[FloatArray, FloatArray] | FloatArray
        if variable == "x" and m_e is None and m_mu is None and response is None:
            result = _integrate(self, edges, cos_edges, polarization, charge, workers=workers)
        else:
            result = _integrate_variable(self, edges, cos_edges, polarization, charge,
                                         workers=workers, variable=variable, m_e=m_e,
                                         m_mu=m_mu, response=response)
        return result

    def templates(self, edges: ArrayLike, cos_edges: ArrayLike | None = None, *,
                  charge: int = -1, workers: int = 1, variable: str = "x",
                  m_e: float | None = None, m_mu: float | None = None,
                  response: Response | None = None) -> Templates:
        """Bin integrals for any Michel parameters, from a basis built once.

        The spectrum is linear in the Michel parameters: F in (1, rho, eta), G
        in (1, xi, xi delta), the density also in the polarization P.  The
        bin integrals of the basis are computed once here; calling the result
        combines them.

        Parameters
        ----------
        edges : array_like
            Increasing edges, as for `integrate`: in x within [x0, 1], or
            energies or momenta with `variable`; with `response`, the
            measured bins.
        cos_edges : array_like, optional
            Increasing cos(theta) edges in [-1, 1] (with `response`, the
            measured ones).  Without them the call gives the F and G bins.
        charge : {-1, +1}, optional
            The muon's charge, fixed for the basis (default -1, mu-).
        workers : int, optional
            Threads to share the basis's bins among (default 1), -1 for every
            core the process may use; the same bits for every count.  The
            basis is integrated at the spectrum's precision.
        variable, m_e, m_mu : optional
            What the edges are, ``"x"`` (default), ``"energy"`` or
            ``"momentum"``, and the masses that convert them, as for
            `integrate`.
        response : kolvex_spectrum.response.Gaussian or Matrix, optional
            The detector's response, folded into each basis table: the
            tables are then the expected contents of the measured bins.

        Returns
        -------
        Templates
            A callable ``t(*, rho, eta, xi, delta, polarization)``: the table
            of ``integrate(edges, cos_edges, polarization, charge)`` for this
            spectrum with slots 1 to 4 of `param` replaced, or without
            `cos_edges` ``t(*, rho, eta, xi, delta)`` giving ``(F_bins,
            G_bins)``.  A parameter not given keeps this spectrum's value (and
            the polarization 1).

        Raises
        ------
        ValueError
            Edges that `integrate` refuses; a charge other than -1 and +1.

        Examples
        --------
        >>> import numpy as np
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> s = Spectrum(physical_param(), "first-order")
        >>> t = s.templates(np.linspace(0.3, 1.0, 8), np.linspace(-1, 1, 5), charge=+1)
        >>> table = t(rho=0.74, delta=0.76, polarization=-0.9)
        >>> table.shape
        (7, 4)
        >>> direct = Spectrum(physical_param(rho=0.74, delta=0.76), "first-order")
        >>> bool(np.allclose(table, direct.integrate(np.linspace(0.3, 1.0, 8),
        ...                                          np.linspace(-1, 1, 5), -0.9, +1),
        ...                  rtol=0, atol=1e-12))
        True
        """
        return Templates(self, edges, cos_edges, charge, workers, variable, m_e, m_mu, response)

    def sample(self, n: int, *, polarization: float = 1.0, charge: int = -1,
               rng: SeedLike = None, chunk: int = CHUNK, workers: int = 1,
               chunks: range | slice | None = None
               ) -> tuple[FloatArray, FloatArray, FloatArray]:
        """Decay events drawn from the spectrum's density in x and cos(theta).

        The events are distributed as the absolute value of the density
        (F + P cos(theta) G for mu-, F - P cos(theta) G for mu+, over
        x0 < x < 1 and -1 <= cos(theta) <= 1), each weighted with its sign.
        They are the chunks of `sample_chunks` with the same arguments, one
        after another.

        Parameters
        ----------
        n : int
            The number of events, >= 0.
        polarization : float, optional
            P, in [-1, 1] (default 1).
        charge : {-1, +1}, optional
            The muon's charge (default -1, mu-).
        rng : {None, int, numpy.random.SeedSequence, numpy.random.Generator}, optional
            The run's seed: an int or a SeedSequence is the root of the run;
            a Generator gives 128 bits of entropy drawn from it (the same state
            gives the same events, and the Generator moves on); None draws
            fresh entropy (`sample_chunks` exposes it as ``seed``; or pass a
            ``numpy.random.SeedSequence()`` and keep it).
        chunk : int, optional
            The events per chunk.  With the root seed it defines the run:
            chunk k draws from a PCG64 seeded by
            ``SeedSequence(root.entropy, spawn_key=root.spawn_key + (k,))``,
            the k-th stream that ``root.spawn()`` gives: draw anything else
            from the run's seed with `auxiliary_rng`.  The default, 2**20,
            is fixed for good.
        workers : int, optional
            Threads drawing chunks at once (-1: every core the process may
            use).  The events are the same bits for every value.
        chunks : range or slice, optional
            The chunks of the run to draw, by index (half-open, as Python's:
            ``range(k, m)`` or ``slice(k, None)`` to the end; default all):
            chunk k is the same events whichever range holds it, so that
            independent jobs can each draw a range of one run (a range that
            leaves the run is refused, not clipped).

        Returns
        -------
        x, cos_theta, weight : ndarray of float64, shape (n,)
            (or the events of the chunks given)
            The events; weight is +1.0 or -1.0, the density's sign there, so
            that a histogram filled with the weights estimates
            n * (integral of the density over the bin) / (integral of its
            absolute value).  Where the density is positive every weight is +1.

        Raises
        ------
        TypeError
            If n, chunk or workers is not an integer or rng is of another type.
        ValueError
            If n is negative, chunk < 1, workers < 1 other than -1, the
            polarization or charge is refused as by `density`, or the spectrum
            cannot be sampled (not finite above x0, or zero everywhere).

        Notes
        -----
        With ``precision="fast"`` each chunk draws its proposals in blocks
        of 256 and evaluates each block in one call, its bits consumed in a
        fixed pattern: a seed gives other events than in the exact mode, the
        same for every `workers`, distributed as exactly by the fast
        spectrum's density.

        Examples
        --------
        >>> import numpy as np
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
        >>> x, cos_theta, w = s.sample(100_000, polarization=-0.9, charge=+1, rng=1)
        >>> x.shape, set(np.unique(w)) <= {-1.0, 1.0}
        ((100000,), True)
        >>> print(f"mean x = {x.mean():.2f}")
        mean x = 0.69
        """
        return _sample(self, n, polarization=polarization, charge=charge, rng=rng, chunk=chunk,
                       workers=workers, chunks=chunks)

    def sample_chunks(self, n: int, *, polarization: float = 1.0, charge: int = -1,
                      rng: SeedLike = None, chunk: int = CHUNK, workers: int = 1,
                      client: Any = None, progress: bool = False,
                      chunks: range | slice | None = None,
                      chunks_per_task: int | None = None) -> Chunks:
        """Iterate over the events of a run, chunk by chunk.

        The run is the one `sample` draws with the same arguments: the same
        events, as batches of `chunk` events (the last one shorter), so that
        memory is bounded by the chunk whatever n is.

        Parameters
        ----------
        n, polarization, charge, rng, chunk, chunks
            As for `sample`.
        workers : int, optional
            Threads drawing chunks at once (-1: every core the process may
            use); up to `workers` chunks are held at a time.  The events are
            the same bits for every value.  Ignored with `client`.
        client : distributed.Client, optional
            A Dask cluster: blocks of chunks as tasks on its workers, two per
            thread the cluster has as the run goes on (workers that join are
            used), yielded in order; the same events as without.
        progress : bool, optional
            Show a bar of the chunks done on stderr.
        chunks_per_task : int, optional
            The chunks each task on the cluster draws (default: as for
            `histogram`, but at most 2^22 events, the result a task sends
            back).  The events are the same bits for every value.

        Returns
        -------
        Chunks
            An iterator of ``(x, cos_theta, weight)`` float64 arrays, one per
            chunk, in order; ``len()`` is the number of chunks it yields and
            ``range`` their indices in the run.  Its ``seed`` is the run's
            root SeedSequence: with ``rng=None`` it holds the fresh entropy
            drawn, and ``rng=it.seed`` repeats the run.  Its ``metadata``
            is the run's provenance, which `write_events` records.

        Raises
        ------
        TypeError, ValueError
            As for `sample`, when called.

        Examples
        --------
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
        >>> chunks = s.sample_chunks(3_000_000)
        >>> len(chunks)
        3
        >>> total = sum(w.sum() for x, cos_theta, w in chunks)
        >>> again = s.sample_chunks(3_000_000, rng=chunks.seed)   # the same run
        >>> tail = s.sample_chunks(3_000_000, rng=chunks.seed, chunks=slice(1, None))
        >>> len(tail), tail.range
        (2, range(1, 3))
        """
        return _sample_chunks(self, n, polarization=polarization, charge=charge, rng=rng,
                              chunk=chunk, workers=workers, client=client, progress=progress,
                              chunks=chunks, chunks_per_task=chunks_per_task)

    def histogram(self, n: int, edges: ArrayLike, cos_edges: ArrayLike | None = None, *,
                  polarization: float = 1.0, charge: int = -1, rng: SeedLike = None,
                  chunk: int = CHUNK, workers: int = 1, client: Any = None,
                  progress: bool = False, chunks: range | slice | None = None,
                  chunks_per_task: int | None = None, variable: str = "x",
                  m_e: float | None = None,
                  m_mu: float | None = None) -> bh.Histogram[bh.storage.Weight]:
        """Histogram the events of a run, chunk by chunk, storing no event.

        Memory does not grow with n: each chunk's events are added into the
        bins as they are drawn.  The bins over x (and cos(theta)) hold the sum
        of the weights and the sum of their squares (``Weight()`` storage).
        In range, the values equal ``numpy.histogram2d`` (``numpy.histogram``
        without cos_edges) of the events of `sample_chunks` with the same
        arguments, weighted by their weights: a bin holds its lower edge, and
        the last bin its upper edge too (an event with cos(theta) = 1 counts
        in the last cos bin, as numpy counts it).  Events outside the edges go
        to the axes' underflow and overflow bins.  The result is the same bits
        for every `workers`, with or without `client`: the weights are +1 and
        -1, so every sum is an exact integer in any order.

        Parameters
        ----------
        n : int
            The number of events, at most 2**53: beyond it the sums of the
            weights are no longer exact in a double.
        polarization, charge, rng, chunk, chunks
            As for `sample`: the histogram of the chunks given is the sum of
            their events' weights, so the histograms of ranges that cover
            the run add up (`merge`) to the run's, bit for bit.
        edges : array_like
            Increasing bin edges in x.
        cos_edges : array_like, optional
            Increasing bin edges in cos(theta); without them, a histogram over
            x alone.
        workers : int, optional
            Threads drawing chunks at once in this process (-1: every core
            the process may use).  Ignored with `client`.
        client : distributed.Client, optional
            A Dask cluster: blocks of chunks as tasks on its workers, a few
            for each thread the cluster has as the run goes on (workers that
            join are used), and the partial histograms added up there as
            they arrive, so that the client and the scheduler hold a number
            of tasks that does not grow with n.
        progress : bool, optional
            Show a bar of the chunks done on stderr.
        chunks_per_task : int, optional
            The chunks each task on the cluster draws (default: about 2^22
            events, about a second of work, but few enough for ten tasks per
            thread of the cluster).  The histogram is the same bits for
            every value.
        variable : {"x", "energy", "momentum"}, optional
            What `edges` bin (default ``"x"``): each event's x, or its
            electron's energy or momentum (MeV by default; momentum edges
            >= 0), the edges converted to x with the masses' maps, so that
            an event lands in the bin of its converted value but within a
            rounding of an edge.
        m_e, m_mu : float, optional
            The masses of the energy and momentum, as for `integrate`.

        Returns
        -------
        boost_histogram.Histogram
            ``Variable`` axes on the edges, named ``"x"`` and ``"cos_theta"``
            (the events' columns) and labelled ``"x = E / W"`` and
            ``"cos(theta)"``; ``Weight()`` storage; its ``metadata`` is the
            run's provenance (see `read_metadata`), which `write_histogram`
            records.

        Raises
        ------
        TypeError, ValueError
            As for `sample`; n above 2**53; edges that are not an increasing
            sequence of at least two numbers; a chunks_per_task that is not an
            integer >= 1.

        Examples
        --------
        >>> import numpy as np
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
        >>> h = s.histogram(10**6, np.linspace(s.param[7], 1, 11), np.linspace(-1, 1, 5),
        ...                 rng=1, workers=-1)
        >>> h.values().shape, float(h.values().sum())
        ((10, 4), 1000000.0)
        >>> [axis.name for axis in h.axes]
        ['x', 'cos_theta']

        On a cluster (``python -m pip install ".[dask]"``):

        >>> from distributed import Client                                # doctest: +SKIP
        >>> h = s.histogram(10**10, np.linspace(s.param[7], 1, 101), rng=1,
        ...                 client=Client("tcp://scheduler:8786"))        # doctest: +SKIP
        """
        return _histogram(self, n, edges, cos_edges, polarization=polarization, charge=charge,
                          rng=rng, chunk=chunk, workers=workers, client=client, progress=progress,
                          chunks=chunks, chunks_per_task=chunks_per_task,
                          variable=variable, m_e=m_e, m_mu=m_mu)


Spectrum.__module__ = "kolvex_spectrum"


def _asymmetry(f: FloatArray, g: FloatArray, charge: int) -> FloatArray:
    """-charge G / F, the asymmetry of the density F (1 + P cos(theta) A)."""
    # F is 0 exactly where the density is (outside x0 < x < 1): NaN there,
    # without the warning of 0 / 0.
    a = np.full_like(f, np.nan)
    np.divide(-charge * g, f, out=a, where=f != 0)
    return a


def _rebuild(param: FloatArray, terms: tuple[str, ...], aldp: float | None,
             precision: str = "exact") -> Spectrum:
    """A Spectrum from its pickled arguments."""
    return Spectrum(param, terms, aldp=aldp, precision=precision)
