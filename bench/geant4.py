"""kolvex's muon decay channel inside Geant4, against Geant4's own.

    python bench/geant4.py [--decays N] [--time N] [--threads N] [--save FILE]

Builds the channel of examples/geant4 and the driver of tests/geant4 against
the Geant4 headers of ../shared/geant4 (tests/geant4_channel.py), and in the
Geant4 of the geant4_pybind wheel measures:

- the cost of one DecayIt (products deleted) of KolvexMuonDecayChannel, first
  order and best, exact and fast, and of G4MuonDecayChannelWithSpin, mu+ at
  P = 1 (goal: kolvex's first order at least 5 times faster than the built-in
  channel);
- k threads sharing one kolvex::DecayGenerator, each with its own state and
  engine, at k = 1, 2, 4, 8 (bench/decay_threads.cpp; goal: k threads at
  least 0.8 k times one thread's rate), with nproc and the load;
- N decays per charge and polarization (default 10^7) of kolvex's channel
  and of Geant4's, against kolvex's (x, cos theta) bin integrals at Geant4's
  masses: the chi-square p values, the largest violation of energy and
  momentum conservation, the mean cos theta against kolvex's.

Prints the markdown that docs/simulation.md quotes; timings are ratios
within this one run.  --save writes the closing run's histograms (JSON) to
FILE as well.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests"))

import geant4_channel as g4  # noqa: E402

GOAL_SPEED, GOAL_THREADS = 5.0, 0.8
NAMES = {g4.EXACT: "kolvex exact", g4.FAST: "kolvex fast", g4.GEANT4: "G4MuonDecayChannelWithSpin"}


def cost(library, work, n):
    channels = [(g4.EXACT, 1, "first-order", g4.POSITIVE, 1), (g4.FAST, 1, "first-order", g4.POSITIVE, 1),
                (g4.EXACT, 1, "best", g4.POSITIVE, 1), (g4.FAST, 1, "best", g4.POSITIVE, 1),
                (g4.GEANT4, 1, "", g4.POSITIVE, 1)]
    out = g4.draw(library, work, channels, time=n, cases=[g4.CASES[0]])
    return [(NAMES[r["kind"]], r["preset"] or "its own", r["seconds_per_decay"]) for r in out["runs"]]


def threads(work, n):
    exe = work / "decay_threads"
    cxx = os.environ.get("CXX", "c++")
    lib = work / "kolvex-build"  # g4.build's, kolvex and kolvex_fast
    subprocess.run([cxx, "-std=c++17", "-O3", "-DNDEBUG", "-ffp-contract=off", f"-I{ROOT}/include",
                    str(ROOT / "bench" / "decay_threads.cpp"), f"-L{lib}", "-lkolvex_fast",
                    "-lkolvex", f"-Wl,-rpath,{lib}", "-pthread", "-o", str(exe)], check=True)
    lines = subprocess.run([str(exe), str(n), "1", "2", "4", "8"], check=True, capture_output=True,
                           text=True).stdout.split()
    rows = {}
    for name, k, rate in zip(lines[0::3], lines[1::3], lines[2::3]):
        rows.setdefault(name, {})[int(k)] = float(rate)
    return rows, os.cpu_count(), os.getloadavg()


def closing(library, work, n, save=None):
    channels = [(kind, charge, "first-order", g4.POSITIVE, n) for kind in (g4.EXACT, g4.GEANT4)
                for charge in (1, -1)]
    # P = 0.5 along z as well, to tell the magnitude from the axis.
    cases = (*g4.CASES, (0.5, (0.0, 0.0, 1.0)))
    m_e, m_mu, alpha = g4.constants(library, work)
    x0 = g4.edges(m_e, m_mu, alpha)[0][0]
    fine = (x0, 0.0117, 0.056, 0.5, 0.99, 0.999, 0.9999, 1.0)
    result = g4.draw(library, work, channels, seed=20270105, cases=cases, edges_fine=fine)
    result["edges_fine"] = fine
    if save:
        keep = {k: v for k, v in result.items() if not isinstance(v, np.ndarray)}
        Path(save).write_text(json.dumps(keep))
    rows = []
    for r in result["runs"]:
        hist = np.array(r["hist"])
        cells = g4.expected(result, "first-order", r["charge"], r["p"])
        chi2, dof, p = g4.chi_square(hist, cells)
        c = result["edges_c"]
        rows.append((NAMES[r["kind"]], "mu+" if r["charge"] > 0 else "mu-", r["p"],
                     "z" if r["axis"] == [0.0, 0.0, 1.0] else "off z", chi2, dof, p,
                     r["worst_energy"], r["worst_momentum"], g4.mean_cos(hist, c),
                     g4.expected_mean_cos(cells, c)))
    return rows, result


def regions(result):
    """Per channel, the events in each x region of edges_fine summed over its
    runs at P = +-1 along z (the x spectrum depends on neither the charge nor
    P; Geant4's channel moves x where the spin is off z or shorter), against
    the share that kolvex's bin integrals give."""
    param = g4.kolvex_spectrum.physical_param(m_e=result["m_e"], m_mu=result["m_mu"],
                                              alpha=result["alpha"])
    F, _ = g4.kolvex_spectrum.Spectrum(param, "first-order").integrate(np.array(result["edges_fine"]))
    share = F / F.sum()
    counts = {}
    for r in result["runs"]:
        if abs(r["p"]) == 1.0:
            counts[r["kind"]] = counts.get(r["kind"], 0) + np.array(r["fine"])
    return share, counts


def regions_markdown(result):
    share, counts = regions(result)
    e = result["edges_fine"]
    head = "| x | kolvex's share | " + " | ".join(
        f"{NAMES[k]}: events, (observed - expected) / expected" for k in counts) + " |"
    out = [head, "|" + "---|" * (2 + len(counts))]
    for b in range(len(share)):
        cells = []
        for c in counts.values():
            want = share[b] * c.sum()
            cells.append(f"{c[b]:.0f}, {(c[b] - want) / want:+.2e} +- {np.sqrt(want) / want:.1e}")
        out.append(f"| {e[b]:.6g} to {e[b + 1]:.6g} | {share[b]:.4g} | " + " | ".join(cells) + " |")
    return "\n".join(out)


def markdown(costs, threaded, closing_rows, n):
    out = ["### Cost per decay inside Geant4", "",
           "| channel | spectrum | microseconds per DecayIt | built-in / this |", "|---|---|---|---|"]
    builtin = [s for name, _, s in costs if name == NAMES[g4.GEANT4]][0]
    for name, preset, s in costs:
        out.append(f"| {name} | {preset} | {s * 1e6:.3f} | {builtin / s:.1f} |")
    first = [s for name, preset, s in costs if name == NAMES[g4.EXACT] and preset == "first-order"][0]
    ratio = builtin / first
    out += ["", f"Goal: kolvex's first order at least {GOAL_SPEED:g} times faster than the built-in "
            f"spin channel: {ratio:.1f} ({'met' if ratio >= GOAL_SPEED else 'missed'}).", ""]
    rows, nproc, load = threaded
    out += ["### Threads sharing one generator", "",
            f"nproc {nproc}, load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} (1, 5, 15 "
            "minutes) at the start.", "",
            "| evaluation | k | decays per second | rate / (k x one thread's) |", "|---|---|---|---|"]
    worst = np.inf
    for name, by_k in rows.items():
        for k, rate in by_k.items():
            eff = rate / (k * by_k[1])
            worst = min(worst, eff)
            out.append(f"| {name} | {k} | {rate:.3g} | {eff:.2f} |")
    out += ["", f"Goal: at least {GOAL_THREADS} k times one thread's rate: the lowest is {worst:.2f} "
            f"({'met' if worst >= GOAL_THREADS else 'missed'}).", ""]
    out += [f"### {n:.0e} decays per charge and polarization", "",
            "| channel | muon | P | axis | chi-square / dof | p | max abs(sum E - m_mu) (MeV) | "
            "max abs(sum p) (MeV) | mean cos | kolvex's |",
            "|---|---|---|---|---|---|---|---|---|---|"]
    for name, mu, p, axis, chi2, dof, pv, we, wp, mc, mk in closing_rows:
        out.append(f"| {name} | {mu} | {p:+.1f} | {axis} | {chi2:.0f} / {dof} | {pv:.3g} | {we:.2g} | "
                   f"{wp:.2g} | {mc:+.5f} | {mk:+.5f} |")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--decays", type=float, default=1e7)
    parser.add_argument("--time", type=float, default=1e6)
    parser.add_argument("--threads", type=float, default=2e6, help="decays per thread")
    parser.add_argument("--save", help="a file for the closing run's histograms")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        library = g4.build(work)
        costs = cost(library, work, int(args.time))
        threaded = threads(work, int(args.threads))
        rows, result = closing(library, work, int(args.decays), args.save)
    print(markdown(costs, threaded, rows, int(args.decays)))
    print()
    print(regions_markdown(result))


if __name__ == "__main__":
    main()
