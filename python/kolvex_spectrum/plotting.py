"""Plots of a composed spectrum: F and G against a reference spectrum (the
Born one unless another is given), the ratio of the two F, and the asymmetry
coefficient of the decay density, drawn with matplotlib (the ``plot`` extra).

The curves are evaluated at the midpoints of equal cells of [xmin, xmax], so
that they end just inside x = 1 instead of dropping to the 0 that every
spectrum function takes at x = 1 itself.  A spectrum with second-order terms
is drawn from x = 0.1 on, where docs/physics.md says those massless terms
stop being a small correction to be trusted; below it, on request, the
region is shaded.
"""

from __future__ import annotations

from collections.abc import Sequence
from typing import TYPE_CHECKING

import numpy as np

from kolvex_spectrum._checks import muon

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from kolvex_spectrum import Spectrum

__all__ = ["plot_spectrum"]

# Cells of the plotted grid: fine enough for the first-order ln(1 - x) near x = 1.
_CELLS = 600

# Below this x the massless second-order terms are no small correction
# (docs/physics.md, "What is and is not included"): a spectrum holding one
# starts here.
_TRUSTED_SECOND_ORDER = 0.1

# Longer sets of terms than this are named by their count in the legend.
_NAMED_TERMS = 4


def _name(spectrum: Spectrum) -> str:
    """The legend's name of a spectrum: its preset's, or its terms'."""
    from kolvex_spectrum import PRESETS

    terms = set(spectrum.terms)
    preset = next((name for name, names in PRESETS.items() if set(names) == terms), None)
    if preset is not None:
        return preset
    names = list(spectrum.terms)
    if len(names) > _NAMED_TERMS:
        return " + ".join(names[:2]) + f" + ... ({len(names)} terms)"
    return " + ".join(names)


def plot_spectrum(spectrum: Spectrum, *, reference: Spectrum | None = None,
                  xmin: float | None = None, xmax: float = 1.0, charge: int = -1,
                  ax: Sequence[Axes] | None = None) -> Figure:
    """Plot a spectrum against a reference: F and G, the ratio of F, the asymmetry.

    Three panels sharing the x axis: F and the anisotropic coefficient of the
    given charge's density (G for mu-, -G for mu+) of both spectra, the
    spectrum's F over the reference's, and the asymmetry coefficient
    (:meth:`Spectrum.asymmetry`) of both.  F and G are in the functions' own
    normalisation, d^2 Gamma / dx dcos(theta) = Gamma_0 (F + P cos(theta) G)
    for mu- and Gamma_0 (F - P cos(theta) G) for mu+, Gamma_0 the Born width
    at m_e = 0 (so that 2 * integral of the massless Born F is 1).  The
    legend names each spectrum by its preset (`PRESETS`) where its terms are
    one, else by its terms.  The figure is laid out by matplotlib's
    constrained layout, so that every label lies inside it.

    Parameters
    ----------
    spectrum : Spectrum
        The spectrum plotted (solid lines).
    reference : Spectrum, optional
        The spectrum it is compared with (dashed lines); by default the Born
        spectrum with electron-mass terms, ``Spectrum(spectrum.param, ["ffm0"])``.
    xmin : float, optional
        The left end of the plotted range; by default x0, ``spectrum.param[7]``,
        or 0.1 where the spectrum or the reference holds a term of second
        order or higher (below 0.1 those are not to be trusted, and their
        ratio to the Born F swings through the threshold region).  Pass x0 to
        see the threshold region: the untrusted part is shaded.
    xmax : float, optional
        The right end of the plotted range, at most 1 (the default).
    charge : {-1, +1}, optional
        The muon's charge, which sets the sign of the plotted G and of the
        asymmetry (default -1, mu-).
    ax : sequence of three matplotlib.axes.Axes, optional
        The axes to draw the three panels into, top to bottom; by default a
        new figure with three panels.

    Returns
    -------
    matplotlib.figure.Figure
        The figure holding the panels.

    Raises
    ------
    ValueError
        If the range is empty or leaves [x0, 1], if charge is not -1 or +1, or
        if ax is not three axes.
    ImportError
        If matplotlib is not installed.

    Examples
    --------
    >>> import matplotlib
    >>> matplotlib.use("Agg")
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> from kolvex_spectrum.plotting import plot_spectrum
    >>> fig = plot_spectrum(Spectrum(physical_param(), ["ffm0", "ffm1"]), charge=+1)
    >>> [a.get_ylabel() for a in fig.axes][1]
    'F / F_Born'
    >>> fig = plot_spectrum(Spectrum(physical_param(), "best", aldp=0.0))
    >>> float(fig.axes[2].get_xlim()[0]), fig.axes[0].get_legend().get_texts()[0].get_text()
    (0.1, 'F, best')
    """
    from kolvex_spectrum import TERMS, Spectrum

    _, charge = muon(1.0, charge)
    if reference is None:
        reference = Spectrum(spectrum.param, ["ffm0"])
    x0 = float(spectrum.param[7])
    # From where every term of both spectra is trusted (x0 for a range that
    # ends below that).
    higher = max(TERMS[name].order for name in (*spectrum.terms, *reference.terms)) >= 2
    trusted = max(x0, _TRUSTED_SECOND_ORDER) if higher else x0
    high = float(xmax)
    low = float(xmin) if xmin is not None else trusted if trusted < high else x0
    if not (x0 <= low < high <= 1.0):
        raise ValueError(f"the plotted range must satisfy x0 = {x0!r} <= xmin < xmax <= 1, "
                         f"got xmin = {low!r}, xmax = {high!r}")
    edges = np.linspace(low, high, _CELLS + 1)
    x = 0.5 * (edges[:-1] + edges[1:])

    if ax is None:
        import matplotlib.pyplot as plt
        fig, axes = plt.subplots(3, 1, sharex=True, figsize=(7, 8), layout="constrained",
                                 gridspec_kw={"height_ratios": [3, 1.2, 1.6]})
        panels = list(axes)
    else:
        panels = list(ax)
        if len(panels) != 3:
            raise ValueError(f"ax must be three axes (spectrum, ratio, asymmetry), "
                             f"got {len(panels)}")
        fig = panels[0].figure
    top, ratio, asym = panels

    sign = -charge
    g_name = "G" if charge == -1 else "-G"
    muon_name, combination = ("mu-", "F + P cosθ G") if charge == -1 else ("mu+", "F − P cosθ G")
    f, g = spectrum.evaluate(x)
    f_ref, g_ref = reference.evaluate(x)
    label, ref_label = _name(spectrum), _name(reference)
    ref_f = "F_Born" if ref_label == "born" else f"F_ref ({ref_label})"

    if low < trusted:
        for panel in panels:
            panel.axvspan(low, trusted, color="0.9", linewidth=0,
                          label=f"x < {trusted:g}: second order not trusted"
                          if panel is top else None)
    top.plot(x, f, color="C0", label=f"F, {label}")
    top.plot(x, f_ref, color="C0", linestyle="--", label=f"F, {ref_label}")
    top.plot(x, sign * g, color="C1", label=f"{g_name}, {label}")
    top.plot(x, sign * g_ref, color="C1", linestyle="--", label=f"{g_name}, {ref_label}")
    top.axhline(0.0, color="0.6", linewidth=0.8)
    top.set_ylabel(f"F(x) and {g_name}(x), in units of Γ₀")
    top.set_title(f"{muon_name} decay: d²Γ/dx dcosθ = Γ₀ ({combination}),\n"
                  "Γ₀ the Born width at m_e = 0", fontsize="medium")
    top.legend(fontsize="small")

    with np.errstate(divide="ignore", invalid="ignore"):
        ratio.plot(x, f / f_ref, color="C0")
    ratio.axhline(1.0, color="0.6", linewidth=0.8)
    ratio.set_ylabel(f"F / {ref_f}")

    asym.plot(x, spectrum.asymmetry(x, charge=charge), color="C2", label=label)
    asym.plot(x, reference.asymmetry(x, charge=charge), color="C2", linestyle="--",
              label=ref_label)
    asym.axhline(0.0, color="0.6", linewidth=0.8)
    asym.set_ylabel(f"asymmetry {g_name} / F")
    asym.set_xlabel("x = E / W (W the largest electron energy)")
    asym.set_xlim(low, high)
    asym.legend(fontsize="small")
    return fig
