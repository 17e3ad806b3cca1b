"""The Geant4 channel built and run, for tests/physics/test_geant4.py and
bench/geant4.py: the channel (examples/geant4) and the driver
(tests/geant4/driver.cc) compiled against the Geant4 headers of the shared
folder (../shared/geant4/include beside the repository) into one shared
library, linked to kolvex's libraries kolvex and kolvex_fast as the project's
CMake build makes them;
decays drawn through it in a process of their own (tests/geant4/draw.py);
and kolvex's (x, cos theta) bin integrals they are held against."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import mpmath
import numpy as np

import kolvex_spectrum

ROOT = Path(__file__).resolve().parents[1]
GEANT4_INCLUDE = ROOT.parent / "shared" / "geant4" / "include"
DRAW = ROOT / "tests" / "geant4" / "draw.py"
# The kinds of channel the driver builds.
EXACT, FAST, GEANT4 = 0, 1, 2
POSITIVE, SIGNED = 0, 1
# The polarizations: P and the axis along which the spin is P times it (and
# to which cos theta is measured).
OFF_AXIS = (0.48, -0.6, 0.64)
CASES = ((1.0, (0.0, 0.0, 1.0)), (-1.0, (0.0, 0.0, 1.0)), (0.5, OFF_AXIS))
X_BINS, C_BINS = 25, 10


def build(out: Path) -> Path:
    """The driver library: kolvex's two libraries from the project's CMake
    build, the channel and the driver compiled as a consumer of them
    (contraction off, as kolvex::kolvex asks) and linked with their path."""
    cxx = shutil.which("g++") or shutil.which("c++")
    cmake = shutil.which("cmake")
    if cxx is None or cmake is None:
        raise RuntimeError("the Geant4 driver needs a C++ compiler and CMake on PATH")
    if not (GEANT4_INCLUDE / "G4VDecayChannel.hh").is_file():
        raise RuntimeError(f"the Geant4 headers are not at {GEANT4_INCLUDE}")
    lib = out / "kolvex-build"
    for cmd in ([cmake, "-S", str(ROOT), "-B", str(lib), "-DKOLVEX_BUILD_PYTHON=OFF",
                 f"-DCMAKE_CXX_COMPILER={cxx}"],
                [cmake, "--build", str(lib), "--target", "kolvex", "kolvex_fast", "--parallel"]):
        done = subprocess.run(cmd, capture_output=True, text=True)
        if done.returncode:
            raise RuntimeError(f"{' '.join(cmd)} failed:\n{done.stdout}\n{done.stderr}")
    flags = ["-std=c++17", "-O2", "-fPIC", "-ffp-contract=off", "-Wall", "-Wextra", "-Werror",
             f"-I{ROOT / 'include'}", "-isystem", str(GEANT4_INCLUDE),
             f"-I{ROOT / 'examples' / 'geant4'}"]
    units = [ROOT / "examples" / "geant4" / "KolvexMuonDecayChannel.cc",
             ROOT / "tests" / "geant4" / "driver.cc"]
    jobs = [subprocess.Popen([cxx, *flags, "-c", str(u), "-o", str(out / (u.stem + ".o"))],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for u in units]
    for job in jobs:
        text = job.communicate()[0]
        if job.returncode:
            raise RuntimeError(f"{' '.join(job.args)} failed:\n{text}")
    library = out / "kolvex_geant4_driver.so"
    subprocess.run([cxx, "-shared", *(str(out / (u.stem + ".o")) for u in units),
                    f"-L{lib}", "-lkolvex_fast", "-lkolvex", f"-Wl,-rpath,{lib}", "-o",
                    str(library)], check=True)
    return library


def edges(m_e: float, m_mu: float, alpha: float) -> tuple[np.ndarray, np.ndarray]:
    x0 = kolvex_spectrum.physical_param(m_e=m_e, m_mu=m_mu, alpha=alpha)[7]
    return np.linspace(x0, 1.0, X_BINS + 1), np.linspace(-1.0, 1.0, C_BINS + 1)


def constants(library: Path, work: Path) -> tuple[float, float, float]:
    """Geant4's m_e, m_mu (MeV) and alpha, from a run that draws nothing."""
    result = draw(library, work, [], edges_x=[0.0, 1.0])
    return result["m_e"], result["m_mu"], result["alpha"]


def draw(library: Path, work: Path, channels, *, seed=20270104, time=0, edges_x=None,
         cases=CASES, edges_fine=(0.0, 1.0)) -> dict:
    """Runs draw.py: channels are (kind, charge, preset, weights, n)."""
    if edges_x is None:
        m_e, m_mu, alpha = constants(library, work)
        edges_x, edges_c = edges(m_e, m_mu, alpha)
    else:
        edges_c = np.linspace(-1.0, 1.0, C_BINS + 1)
    plan = {"seed": seed, "edges_x": list(map(float, edges_x)), "edges_c": list(map(float, edges_c)),
            "cases": [[p, list(axis)] for p, axis in cases], "channels": [list(c) for c in channels],
            "time": time, "edges_fine": list(map(float, edges_fine))}
    plan_path, out_path = work / "plan.json", work / "out.json"
    plan_path.write_text(json.dumps(plan))
    env = dict(os.environ, PYTHONWARNINGS="error")
    done = subprocess.run([sys.executable, str(DRAW), str(library), str(plan_path), str(out_path)],
                          capture_output=True, text=True, env=env, cwd=work)
    if done.returncode:
        raise RuntimeError(f"draw.py exited with {done.returncode}:\n{done.stdout}\n{done.stderr}")
    result = json.loads(out_path.read_text())
    result["edges_x"], result["edges_c"] = np.asarray(edges_x), np.asarray(edges_c)
    return result


def expected(result: dict, preset: str, charge: int, p: float) -> np.ndarray:
    """The integrals of F + a c G (a = -charge P) over the (x, cos theta)
    cells, at Geant4's masses and alpha."""
    param = kolvex_spectrum.physical_param(m_e=result["m_e"], m_mu=result["m_mu"],
                                           alpha=result["alpha"])
    s = kolvex_spectrum.Spectrum(param, preset, aldp=0.0 if preset in ("second-order", "best")
                                 else None)
    F, G = s.integrate(result["edges_x"])
    c = result["edges_c"]
    a = -charge * p
    return np.outer(F, np.diff(c)) + a * np.outer(G, np.diff(c * c) / 2.0)


def chi_square(hist: np.ndarray, cells: np.ndarray) -> tuple[float, int, float]:
    """Pearson's chi-square of the counts against the cells' integrals
    scaled to the counts' total, its degrees of freedom and its p value."""
    mu = cells * hist.sum() / cells.sum()
    chi2 = float(((hist - mu) ** 2 / mu).sum())
    dof = hist.size - 1
    return chi2, dof, float(mpmath.gammainc(dof / 2, chi2 / 2, regularized=True))


def mean_cos(hist: np.ndarray, c: np.ndarray) -> float:
    """The mean cos theta of a histogram, from its cells' centres' moments
    (exact for a density linear in cos theta within a cell)."""
    mid = (c[1:] + c[:-1]) / 2
    return float((hist.sum(axis=0) * mid).sum() / hist.sum())


def expected_mean_cos(cells: np.ndarray, c: np.ndarray) -> float:
    mid = (c[1:] + c[:-1]) / 2
    return float((cells.sum(axis=0) * mid).sum() / cells.sum())
