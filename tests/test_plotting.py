"""kolvex_spectrum.plotting.plot_spectrum: the panels show the spectrum's and
the reference's values, the ratio and the asymmetry, end inside x = 1
without dropping to 0, and follow the charge."""
import numpy as np
import pytest

from kolvex_spectrum import Spectrum, physical_param

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from kolvex_spectrum.plotting import plot_spectrum  # noqa: E402

P = physical_param()
FIRST_ORDER = Spectrum(P, ["ffm0", "ffm1"])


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
    example = Path(__file__).resolve().parents[1] / "examples" / "spectrum.py"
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
