"""kolvex's muon decay channel inside Geant4 (examples/geant4), the Geant4
of the geant4_pybind wheel: the channel built against the Geant4 headers of
the shared folder, its decays drawn through DecayIt in a process of their own
(tests/geant4/draw.py, since a fatal G4Exception aborts the process), each
channel in a decay table (kolvex's the muon's own) and every decay through
SelectADecayChannel and DecayIt.  For mu+ and mu-, at P = +1 and -1 along z
and 0.5 along an axis off z, 10^6 decays each: the electrons follow kolvex's (x, cos theta) bin integrals
(chi-square, fixed seeds), energy and momentum are conserved in every
decay to 1e-9 MeV, and the mean cos theta to the spin has the sign and size
that the charge and the polarization give.  Geant4's own
G4MuonDecayChannelWithSpin is drawn beside it and its figures printed, not
asserted (docs/simulation.md gives them at 10^7 decays)."""

import importlib.util
import os

import numpy as np
import pytest

import geant4_channel as g4

# Builds and runs programs: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

N = 1_000_000
N_GEANT4 = 100_000  # its channel is ten times slower, and only reported


@pytest.fixture(scope="module")
def library(tmp_path_factory):
    # Imported by draw.py alone, in its own process and environment.
    if importlib.util.find_spec("geant4_pybind") is None:
        pytest.fail("geant4_pybind is not installed: the test extra installs geant4-pybind==0.1.3")
    # No package ships Geant4's headers: they come from the project's shared
    # folder beside the checkout, which CI always has.  A clone without it
    # skips here, and CI fails.
    if not (g4.GEANT4_INCLUDE / "G4VDecayChannel.hh").is_file() and os.environ.get("CI") != "true":
        pytest.skip(f"no Geant4 headers at {g4.GEANT4_INCLUDE}")
    return g4.build(tmp_path_factory.mktemp("geant4"))


@pytest.fixture(scope="module")
def runs(library):
    work = library.parent
    channels = [(g4.EXACT, charge, "first-order", g4.POSITIVE, N) for charge in (1, -1)]
    channels += [(g4.GEANT4, charge, "", g4.POSITIVE, N_GEANT4) for charge in (1, -1)]
    result = g4.draw(library, work, channels)
    # The fast evaluation and the signed weights, at the polarization off z.
    fast = g4.draw(library, work, [(g4.FAST, 1, "first-order", g4.SIGNED, N),
                                   (g4.FAST, -1, "first-order", g4.POSITIVE, N)],
                   cases=[g4.CASES[2]], seed=7)
    result["runs"] += fast["runs"]
    return result


def kolvex_runs(result):
    return [r for r in result["runs"] if r["kind"] != g4.GEANT4]


def test_masses_are_geant4s(runs):
    # The channel takes Geant4's masses and CLHEP's alpha, not kolvex's
    # defaults (whose end point is 2 eV away).
    assert runs["m_mu"] == pytest.approx(105.6583715, abs=1e-7)
    assert runs["m_e"] == pytest.approx(0.51099891, abs=1e-8)
    assert runs["alpha"] == pytest.approx(1 / 137.035999, rel=1e-8)


def test_electrons_follow_the_bin_integrals(runs):
    lines = []
    for r in runs["runs"]:
        preset = r["preset"] or "first-order"
        chi2, dof, p = g4.chi_square(np.array(r["hist"]),
                                     g4.expected(runs, preset, r["charge"], r["p"]))
        name = ["kolvex exact", "kolvex fast", "Geant4 spin"][r["kind"]]
        lines.append(f"{name:13} mu{'+' if r['charge'] > 0 else '-'} P = {r['p']:+.1f}: "
                     f"chi-square {chi2:.1f} / {dof}, p = {p:.3g}")
        r["p_value"] = p
    print("\n".join(lines))
    for r in kolvex_runs(runs):
        assert r["p_value"] > 1e-3, lines


def test_energy_and_momentum_are_conserved(runs):
    for r in runs["runs"]:
        print(f"kind {r['kind']} mu{'+' if r['charge'] > 0 else '-'} P = {r['p']:+.1f}: "
              f"largest |sum E - m_mu| {r['worst_energy']:.2e} MeV, |sum p| "
              f"{r['worst_momentum']:.2e} MeV")
    for r in kolvex_runs(runs):
        assert r["worst_energy"] < 1e-9 and r["worst_momentum"] < 1e-9, r["kind"]


def test_polarization_sign_and_size(runs):
    # mu+ emits its positron along the spin, mu- its electron against it: the
    # mean cos theta to the axis has the sign of charge P, and is within 5
    # sigma of the bin integrals' value.
    c = runs["edges_c"]
    for r in kolvex_runs(runs):
        hist = np.array(r["hist"])
        cells = g4.expected(runs, "first-order", r["charge"], r["p"])
        measured, want = g4.mean_cos(hist, c), g4.expected_mean_cos(cells, c)
        sigma = np.sqrt(1 / 3 / hist.sum())
        assert np.sign(measured) == np.sign(r["charge"] * r["p"]), r
        assert abs(measured - want) < 5 * sigma, (r["charge"], r["p"], measured, want)


def test_weights(runs):
    # Positive-only runs carry weight +1 alone; the signed run's weights -1,
    # if any, are a share far below the statistical error at this order.
    for r in kolvex_runs(runs):
        if r["weights"] == g4.POSITIVE:
            assert r["negative"] == 0
        else:
            assert r["negative"] < 1e-4 * N


@pytest.mark.parametrize("channel, polarization, words", [
    ((g4.EXACT, 1, "third-order", g4.POSITIVE, 1), 1.0, "unknown preset 'third-order'"),
    ((g4.EXACT, -1, "first-order", g4.POSITIVE, 1), 1.5, "spin must be a finite vector"),
])
def test_refusals_are_fatal_g4exceptions(library, tmp_path, channel, polarization, words):
    # A preset kolvex refuses, a polarization longer than 1: Geant4's fatal
    # exception with kolvex's words, which ends the process.
    with pytest.raises(RuntimeError) as failed:
        g4.draw(library, tmp_path, [channel], edges_x=[0.0, 1.0],
                cases=[(polarization, (0.0, 0.0, 1.0))])
    assert "KolvexMuonDecayChannel" in str(failed.value) and words in str(failed.value)
