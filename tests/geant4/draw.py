"""Decays drawn inside Geant4 through DecayIt, in a process of their own.

    python draw.py DRIVER PLAN OUT

DRIVER is the shared library of tests/geant4/driver.cc (the channels built
against Geant4's headers), PLAN a JSON file naming the channels (kind,
charge, preset, weights, number of decays), the polarizations, the seed and
the bins, OUT the JSON
file this writes: per channel and polarization the (x, cos theta) histogram
of the electrons (cos theta to the polarization's axis), a histogram of x
alone over the edges_fine of PLAN, the net weight, the
number of weights -1, the largest violations of energy and momentum
conservation, and, where PLAN asks for it, the seconds per DecayIt.  A
fatal G4Exception aborts the process, which is why it is one of its own.

Geant4 comes from the geant4_pybind wheel: loaded with RTLD_GLOBAL, it gives
the driver its symbols; GEANT4_DATA_DIR names an empty folder so that the
wheel downloads no data sets, and G4ENSDFSTATEDATA a folder with an empty
ENSDFSTATE.dat, which creating particles reads.
"""

import ctypes
import json
import os
import sys
import tempfile
from pathlib import Path

import numpy as np


def _geant4(data: Path) -> None:
    (data / "ensdf").mkdir(parents=True, exist_ok=True)
    (data / "ensdf" / "ENSDFSTATE.dat").touch()
    os.environ["GEANT4_DATA_DIR"] = str(data)
    os.environ["G4ENSDFSTATEDATA"] = str(data / "ensdf")
    sys.setdlopenflags(os.RTLD_NOW | os.RTLD_GLOBAL)
    import geant4_pybind  # noqa: F401  (its Geant4 serves the driver)


def main(driver: str, plan_path: str, out_path: str) -> None:
    plan = json.loads(Path(plan_path).read_text())
    with tempfile.TemporaryDirectory() as data:
        _geant4(Path(data))
        lib = ctypes.CDLL(driver, mode=os.RTLD_NOW | os.RTLD_GLOBAL)
        dp = ctypes.POINTER(ctypes.c_double)
        lib.kolvex_g4_constants.argtypes = [dp]
        lib.kolvex_g4_channel.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        lib.kolvex_g4_channel.restype = ctypes.c_int
        lib.kolvex_g4_seed.argtypes = [ctypes.c_long]
        lib.kolvex_g4_decays.argtypes = [ctypes.c_int, dp, dp, ctypes.c_long, dp, dp, dp, dp]
        lib.kolvex_g4_time.argtypes = [ctypes.c_int, dp, ctypes.c_long]
        lib.kolvex_g4_time.restype = ctypes.c_double
        constants = np.zeros(3)
        lib.kolvex_g4_constants(constants.ctypes.data_as(dp))
        out = {"m_e": constants[0], "m_mu": constants[1], "alpha": constants[2], "runs": []}
        edges_x = np.asarray(plan["edges_x"], dtype=np.float64)
        edges_c = np.asarray(plan["edges_c"], dtype=np.float64)
        edges_fine = np.asarray(plan.get("edges_fine", [0.0, 1.0]), dtype=np.float64)
        chunk = 1_000_000
        for kind, charge, preset, weights, n_decays in plan["channels"]:
            h = lib.kolvex_g4_channel(kind, charge, preset.encode(), weights)
            for case, (p, axis) in enumerate(plan["cases"]):
                axis = np.asarray(axis, dtype=np.float64)
                pol = p * axis
                lib.kolvex_g4_seed(plan["seed"] + 1000 * case + 10 * kind + (charge > 0))
                hist = np.zeros((len(edges_x) - 1, len(edges_c) - 1))
                fine = np.zeros(len(edges_fine) - 1)
                worst = np.zeros(2)
                net = negative = 0.0
                left = n_decays
                while left:
                    m = min(chunk, left)
                    x, c, w, bad = np.empty(m), np.empty(m), np.empty(m), np.zeros(2)
                    lib.kolvex_g4_decays(h, pol.ctypes.data_as(dp), axis.ctypes.data_as(dp), m,
                                         x.ctypes.data_as(dp), c.ctypes.data_as(dp),
                                         w.ctypes.data_as(dp), bad.ctypes.data_as(dp))
                    hist += np.histogram2d(x, c, bins=(edges_x, edges_c), weights=w)[0]
                    fine += np.histogram(x, bins=edges_fine, weights=w)[0]
                    worst = np.maximum(worst, bad)
                    net += w.sum()
                    negative += (w < 0).sum()
                    left -= m
                run = {"kind": kind, "charge": charge, "preset": preset, "weights": weights,
                       "p": p, "axis": axis.tolist(), "hist": hist.tolist(), "fine": fine.tolist(),
                       "worst_energy": worst[0], "worst_momentum": worst[1],
                       "net": net, "negative": negative}
                if plan.get("time"):
                    n = plan["time"]
                    run["seconds_per_decay"] = lib.kolvex_g4_time(h, pol.ctypes.data_as(dp), n) / n
                out["runs"].append(run)
    Path(out_path).write_text(json.dumps(out))


if __name__ == "__main__":
    main(*sys.argv[1:])
