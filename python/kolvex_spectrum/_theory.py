"""Templates of the theory's own uncertainties, for nuisance parameters:
`kolvex_spectrum.fit.theory_nuisances`.

Each is the change of the expected bin contents of the "best" spectrum when
one of its pieces is left out or changed, the pieces of the order table
(docs/physics.md): the third-order logarithms (the size of the last order
included, as an estimate of the first one left out), the electron pairs, aldp
from 0 to 1, L^3 in place of ffl3's (L - 1)^3, and the massless first order
in place of the massive one.
"""

from __future__ import annotations

from typing import Any, Dict, Tuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum._presets import PRESETS

_PAIRS = ("fns0", "ffs0", "fns1", "ffs1", "fffi", "f3ns", "f3ss")


def theory_nuisances(edges: ArrayLike, cos_edges: ArrayLike, *, polarization: float = 1.0,
                     charge: int = -1, variable: str = "x", response: Any = None,
                     param: ArrayLike | None = None
                     ) -> Dict[str, Tuple[NDArray[np.float64], float]]:
    from kolvex_spectrum._checks import muon
    from kolvex_spectrum._param import physical_param
    from kolvex_spectrum._spectrum import Spectrum

    p, q = muon(polarization, charge)
    base = physical_param() if param is None else np.array(param, dtype=np.float64)
    best = PRESETS["best"]
    extra: Dict[str, Any] = {"variable": variable, "response": response}

    def table(param: Any, terms: Tuple[str, ...], aldp: float | None = 0.0) -> Any:
        s = Spectrum(param, terms, aldp=aldp if "ffsp" in terms else None)
        return np.asarray(s.templates(edges, cos_edges, charge=q, **extra)(polarization=p))

    reference = table(base, best)
    cubed = base.copy()
    cubed[5] += 1  # ffl3 reads L only as (L - 1)^3
    without_ffl3 = tuple(t for t in best if t != "ffl3")
    alternatives = {
        "third_order": reference - table(base, PRESETS["second-order"]),
        "pairs": reference - table(base, tuple(t for t in best if t not in _PAIRS)),
        "aldp": table(base, best, 1.0) - reference,
        "l_cubed": table(base, without_ffl3) + table(cubed, ("ffl3",)) - reference,
        "massless_first_order": table(base, tuple("fff1" if t == "ffm1" else t
                                                  for t in best)) - reference,
    }
    return {name: (change, 1.0) for name, change in alternatives.items()}
