"""kolvex_spectrum.plotting.plot_spectrum: the panels show the spectrum's and
the reference's values, the ratio and the asymmetry, end inside x = 1
without dropping to 0, and follow the charge; every kind of plot keeps its
labels inside the figure, names its spectra and starts where their terms are
trusted."""
import numpy as np
import pytest

from kolvex_spectrum import Spectrum, physical_param

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from kolvex_spectrum.plotting import plot_spectrum  # noqa: E402

P = physical_param()
FIRST_ORDER = Spectrum(P, ["ffm0", "ffm1"])
BEST = Spectrum(P, "best", aldp=0.0)


@pytest.fixture
def figure():
    made = []

    def make(*args, **kwargs):
        fig = plot_spectrum(*args, **kwargs)
        made.append(fig)
        return fig
    yield make
    for fig in made:
        plt.close(fig)


@pytest.mark.parametrize("charge", [-1, +1])
def test_panels_show_the_spectrum_the_ratio_and_the_asymmetry(figure, charge):
    fig = figure(FIRST_ORDER, charge=charge)
    top, ratio, asym = fig.axes
    born = Spectrum(P, ["ffm0"])           # the default reference
    (f, f_ref, g, g_ref) = top.get_lines()[:4]
    x = f.get_xdata()
    assert P[7] < x[0] and x[-1] < 1.0 and np.all(np.diff(x) > 0)
    F, G = FIRST_ORDER.evaluate(x)
    F0, G0 = born.evaluate(x)
    np.testing.assert_array_equal(f.get_ydata(), F)
    np.testing.assert_array_equal(f_ref.get_ydata(), F0)
    np.testing.assert_array_equal(g.get_ydata(), -charge * G)
    np.testing.assert_array_equal(g_ref.get_ydata(), -charge * G0)
    np.testing.assert_array_equal(ratio.get_lines()[0].get_ydata(), F / F0)
    np.testing.assert_array_equal(asym.get_lines()[0].get_ydata(),
                                  FIRST_ORDER.asymmetry(x, charge=charge))
    # No drop to 0 at x = 1: the last points are the spectrum's limit there.
    assert F[-1] > 0.8 and F0[-1] > 0.99
    for axes in (top, ratio, asym):
        assert axes.get_ylabel()
    assert "Γ₀" in top.get_ylabel() and asym.get_xlabel().startswith("x = E / W")


def test_range_reference_and_given_axes(figure):
    _, axes = plt.subplots(3)
    reference = Spectrum(P, ["fff0"])
    fig = figure(FIRST_ORDER, reference=reference, xmin=0.2, xmax=0.9, ax=axes)
    assert fig is axes[0].figure
    x = axes[0].get_lines()[1].get_xdata()
    assert 0.2 < x[0] < x[-1] < 0.9
    np.testing.assert_array_equal(axes[0].get_lines()[1].get_ydata(), reference.F(x))


@pytest.mark.parametrize("kwargs, why", [
    ({"xmin": 0.0}, "xmin"), ({"xmax": 1.1}, "xmax"), ({"xmin": 0.5, "xmax": 0.5}, "xmin"),
    ({"charge": 0}, "charge"),
])
def test_refusals(kwargs, why):
    with pytest.raises(ValueError, match=why):
        plot_spectrum(FIRST_ORDER, **kwargs)


def test_refuses_other_than_three_axes():
    _, axes = plt.subplots(2)
    with pytest.raises(ValueError, match="three axes"):
        plot_spectrum(FIRST_ORDER, ax=axes)
    plt.close("all")


def test_example_writes_the_plot(tmp_path):
    import runpy
    import sys
    from pathlib import Path
    example = Path(__file__).resolve().parents[2] / "examples" / "spectrum.py"
    out = tmp_path / "spectrum.png"
    argv = sys.argv
    sys.argv = [str(example), "--xmax", "1.0", "--points", "3", "-o", str(out)]
    try:
        with pytest.raises(SystemExit) as exit_status:
            runpy.run_path(str(example), run_name="__main__")
    finally:
        sys.argv = argv
        plt.close("all")
    assert exit_status.value.code == 0
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


# Every kind of plot: the example's and the command line's (first order, best,
# either charge), the threshold region on request, another reference.
KINDS = {
    "first-order mu-": (FIRST_ORDER, {}),
    "first-order mu+": (FIRST_ORDER, {"charge": +1}),
    "example": (FIRST_ORDER, {"xmin": 0.02, "xmax": 0.98}),
    "best mu-": (BEST, {}),
    "best mu+": (BEST, {"charge": +1}),
    "best from x0": (BEST, {"xmin": float(P[7]) * (1 + 1e-9), "charge": +1}),
    "against fff0": (FIRST_ORDER, {"reference": Spectrum(P, ["fff0"])}),
    "five terms": (Spectrum(P, ["ffm0", "ffm1", "ffl2", "fnl2", "fahe"]), {}),
}


@pytest.mark.parametrize("kind", list(KINDS))
def test_every_label_lies_inside_the_figure(figure, kind):
    spectrum, kwargs = KINDS[kind]
    fig = figure(spectrum, **kwargs)
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    box = fig.bbox

    def inside(e):
        return (e.x0 >= box.x0 - 0.5 and e.y0 >= box.y0 - 0.5
                and e.x1 <= box.x1 + 0.5 and e.y1 <= box.y1 + 0.5)

    # The labels one by one, and each panel with the tick labels it draws.
    texts = [text for a in fig.axes for text in (
        a.title, a.xaxis.label, a.yaxis.label,
        *(a.get_legend().get_texts() if a.get_legend() else ()))]
    texts = [text for text in texts if text.get_visible() and text.get_text()]
    assert len(texts) >= 11     # a title, three y labels, an x label, six legend entries
    outside = [f"{text.get_text()!r} at {text.get_window_extent(renderer).bounds}"
               for text in texts if not inside(text.get_window_extent(renderer))]
    outside += [f"panel {i} at {a.get_tightbbox(renderer).bounds}"
                for i, a in enumerate(fig.axes) if not inside(a.get_tightbbox(renderer))]
    assert not outside, outside


@pytest.mark.parametrize("charge, shown", [
    (-1, "Γ₀ (F + P cosθ G)"), (+1, "Γ₀ (F − P cosθ G)")])
def test_the_title_gives_the_density_of_the_charge(figure, charge, shown):
    title = figure(FIRST_ORDER, charge=charge).axes[0].get_title()
    assert shown in title and ("mu-" if charge == -1 else "mu+") in title
    assert "-G)" not in title


def legend(axes):
    return [t.get_text() for t in axes.get_legend().get_texts()]


@pytest.mark.parametrize("kind, top, ratio", [
    ("first-order mu-", ["F, first-order", "F, born", "G, first-order", "G, born"], "F / F_Born"),
    ("best mu+", ["F, best", "F, born", "-G, best", "-G, born"], "F / F_Born"),
    ("against fff0", ["F, first-order", "F, fff0", "G, first-order", "G, fff0"],
     "F / F_ref (fff0)"),
    ("five terms", ["F, ffm0 + ffm1 + ... (5 terms)", "F, born", "G, ffm0 + ffm1 + ... (5 terms)",
                    "G, born"], "F / F_Born"),
])
def test_the_legends_name_the_presets_and_the_ratio_its_reference(figure, kind, top, ratio):
    spectrum, kwargs = KINDS[kind]
    fig = figure(spectrum, **kwargs)
    assert legend(fig.axes[0]) == top
    assert legend(fig.axes[2]) == [top[0][3:], top[1][3:]]
    assert fig.axes[1].get_ylabel() == ratio


def test_a_spectrum_of_second_order_starts_where_it_is_trusted(figure):
    x0 = float(P[7])
    assert figure(FIRST_ORDER).axes[2].get_xlim()[0] == x0
    fig = figure(BEST)
    assert fig.axes[2].get_xlim()[0] == 0.1 and not fig.axes[0].patches
    x = fig.axes[0].get_lines()[0].get_xdata()
    assert 0.1 < x[0] < 0.1 + 1e-3
    # the percent-level structure, not the threshold region's swing
    ratio = fig.axes[1].get_lines()[0].get_ydata()
    assert 0.85 < ratio.min() and ratio.max() < 1.3
    # a second-order reference counts too
    assert figure(FIRST_ORDER, reference=BEST).axes[2].get_xlim()[0] == 0.1
    # on request, the threshold region, shaded up to 0.1 in each panel
    fig = figure(BEST, xmin=KINDS["best from x0"][1]["xmin"])
    assert fig.axes[2].get_xlim()[0] < 0.0097
    for panel in fig.axes:
        (shade,) = panel.patches
        assert shade.get_x() < 0.0097 and shade.get_x() + shade.get_width() == pytest.approx(0.1)
    assert legend(fig.axes[0])[0] == "x < 0.1: second order not trusted"
    # a range that ends below 0.1 starts at x0
    assert figure(BEST, xmax=0.05).axes[2].get_xlim()[0] == x0


def test_the_figure_is_laid_out_by_constrained_layout(figure):
    engine = figure(FIRST_ORDER).get_layout_engine()
    assert isinstance(engine, matplotlib.layout_engine.ConstrainedLayoutEngine)
