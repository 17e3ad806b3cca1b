"""fit.shifts, the order table as an API: an independent fit of four rows agrees
to the printed digits, the aldp rows shift every column in one ratio, a
spectrum fitted with itself does not move, and bad arguments are refused."""
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from kolvex_spectrum import Spectrum, physical_param

pytest.importorskip("iminuit", reason="iminuit is in the test and fit extras")
from kolvex_spectrum.fit import Shifts, shifts  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
P = physical_param()
X = np.concatenate([[P[7]], np.arange(1, 101) / 100])
C = np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33), [1.0]])
KW = dict(polarization=-1.0, charge=+1)


def best(aldp=0.0):
    return Spectrum(P, "best", aldp=aldp)


def test_the_independent_fit_agrees_to_the_printed_digits():
    done = subprocess.run([sys.executable, "-W", "error", str(ROOT / "tools" / "order_table.py"),
                           "--check"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.count("agree") == 8 and "DIFFER" not in done.stdout
    assert done.stdout.count("whole range") == 6 and "rho eta delta p_xi" in done.stdout


@pytest.mark.parametrize("whole", [False, True], ids=["fiducial", "whole range"])
def test_aldp_shifts_every_column_in_one_ratio(whole):
    """ffsp is a cubic in L + 2 aldp times one shape, so aldp = +1 and -1 change
    the data along one direction: the shifts are in one ratio, with eta fixed
    or free (an under-converged fit gave ratios of 1.49 and 1.83)."""
    xm, cm = 0.5 * (X[1:] + X[:-1]), np.abs(0.5 * (C[1:] + C[:-1]))
    mask = None if whole else np.outer((xm > 0.36) & (xm < 0.95), (cm > 0.54) & (cm < 0.96))
    for free in (("rho", "delta", "p_xi"), ("rho", "eta", "delta", "p_xi")):
        up = shifts(best(), best(1.0), X, C, mask=mask, free=free, **KW)
        down = shifts(best(), best(-1.0), X, C, mask=mask, free=free, **KW)
        ratios = np.array([up[k] / down[k] for k in free])
        assert np.all(np.abs(ratios + 1.651) < 3e-3), ratios
        assert up.edm <= 1e-12 and down.edm <= 1e-12


def test_a_spectrum_fitted_with_itself_does_not_move():
    # xi = 1: the model scales the whole G with P xi, the corrections' G too,
    # which the spectrum's own G at another xi does not do (docs/physics.md).
    s = Spectrum(physical_param(rho=0.74, eta=0.01, delta=0.77), "first-order")
    d = shifts(s, s, np.linspace(0.3, 1.0, 15), np.linspace(-1, 1, 9), polarization=0.8,
               free=("rho", "eta", "delta", "p_xi"))
    assert isinstance(d, Shifts) and list(d) == ["rho", "eta", "delta", "p_xi"] and len(d) == 4
    assert all(abs(v) < 1e-12 for v in d.values())
    assert d.true_values == {"rho": 0.74, "eta": 0.01, "delta": 0.77, "p_xi": 0.8}
    assert d.fitted_values["p_xi"] == pytest.approx(0.8, abs=1e-12) and d.mask.all()


def test_whole_range_leaves_out_bins_not_positive_at_the_optimum():
    """fff1 for ffm1 over the whole range: the model is negative at the optimum
    in 14 bins beyond the 37 whose true expectation is not positive; they are
    left out and the fit repeated, so that every fitted bin is positive."""
    model = Spectrum(P, tuple("fff1" if t == "ffm1" else t for t in best().terms), aldp=0.0)
    d = shifts(best(), model, X, C, **KW)
    truth = best().integrate(X, C, -1.0, +1)
    assert int((truth <= 0).sum()) == 37 and int((~d.mask).sum()) == 51
    t = model.templates(X, C, charge=+1)
    v = d.fitted_values
    coef = [1.0, v["rho"], v["eta"], v["p_xi"], v["p_xi"], v["p_xi"] * v["delta"]]
    mu = (np.array(coef) @ t._tables).reshape(d.mask.shape)   # MichelModel's expectation
    assert np.all(mu[d.mask] > 0) and d.edm <= 1e-12
    assert d["rho"] == pytest.approx(-1.30e-4, abs=0.01e-4)


def test_the_sum_of_spectra_as_truth():
    param = P.copy()
    param[5] += 1
    without = tuple(t for t in best().terms if t != "ffl3")
    parts = [Spectrum(P, without, aldp=0.0), Spectrum(P, ["ffl3"])]
    same = shifts(parts, best(), X, C, **KW)
    assert all(abs(v) < 1e-12 for v in same.values())
    with pytest.raises(ValueError, match="same Michel parameters"):
        shifts([best(), Spectrum(physical_param(rho=0.7), ["ffl3"])], best(), X, C, **KW)


@pytest.mark.parametrize("kwargs, error, words", [
    (dict(free=("rho", "xi")), ValueError, "'xi'"),
    (dict(free=("norm",)), ValueError, "always free"),
    (dict(free=("rho", "rho")), ValueError, "twice"),
    (dict(mask=np.ones((3, 3), dtype=bool)), ValueError, "shape"),
    (dict(mask=np.ones((100, 34), dtype=int)), ValueError, "bool"),
    (dict(polarization=1.5), ValueError, "polarization"),
    (dict(charge=0), ValueError, "charge"),
])
def test_bad_arguments_are_refused(kwargs, error, words):
    s = Spectrum(P, "born")
    with pytest.raises(error, match=words):
        shifts(s, s, X, C, **kwargs)


def test_the_energy_scale_columns_are_the_linear_response():
    """tools/order_table.py's energy-scale table: with the scale fixed, its one
    Newton step through the resolution agrees with shifts through the same
    response; freed, the scale is all but degenerate with rho in the fiducial
    region and inflates the shift."""
    import importlib.util
    found = importlib.util.spec_from_file_location("order_table", ROOT / "tools" / "order_table.py")
    table = importlib.util.module_from_spec(found)
    found.loader.exec_module(table)
    from kolvex_spectrum.response import Gaussian
    rows, x, c = table.fits(coarse=True)
    label, truth, model = rows[2]                       # the second order
    fiducial = table.regions(x, c)["fiducial"]
    fixed = table.linear_response(truth, model, x, c, fiducial, False)
    full = shifts(truth, model, x, c, mask=fiducial, response=Gaussian(table.RESOLUTION), **KW)
    for k in ("rho", "delta", "p_xi"):
        assert fixed[k] == pytest.approx(full[k], rel=2e-2), k
    free = table.linear_response(truth, model, x, c, fiducial, True)
    assert abs(free["rho"]) > 1.5 * abs(fixed["rho"])


def test_bins_in_momentum_are_bins_in_x():
    """variable= passes through: shifts over momentum bins are those over the
    same bins in x."""
    from kolvex_spectrum import x_from_momentum
    p_edges = np.arange(19.0, 52.5, 1.5)
    c = np.linspace(-0.96, 0.96, 17)
    kw = dict(polarization=-1.0, charge=+1, free=("rho", "eta", "delta", "p_xi"))
    second = Spectrum(P, "second-order", aldp=0.0)
    in_p = shifts(best(), second, p_edges, c, variable="momentum", **kw)
    in_x = shifts(best(), second, x_from_momentum(p_edges), c, **kw)
    for k in kw["free"]:
        assert in_p[k] == pytest.approx(in_x[k], rel=1e-6, abs=1e-12), k
