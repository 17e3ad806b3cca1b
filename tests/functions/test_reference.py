"""The quoted reference values of tests/reference.txt, each to its tolerance;
a tolerance of 0 asks for the double bit for bit, the sign of a zero included.
The native clients check the same file through the entry points, and the 40-digit
transcription of the formulas is held against it here."""
import pytest

import kolvex
import spectrum_mp
from helpers import SPECTRUM, bits, call, references

REFERENCES = references()


@pytest.mark.parametrize("ref", REFERENCES, ids=[r.id for r in REFERENCES])
def test_reference_value(ref):
    value = call(ref.name, ref.x, ref.param, ref.aldp)
    if ref.rtol == 0:
        assert bits(value) == bits(ref.expected), (value, ref.expected)
    else:
        assert value == pytest.approx(ref.expected, rel=ref.rtol, abs=0)


def test_the_40_digit_formulas_reproduce_the_quoted_values():
    """The transcription in spectrum_mp, fed the library's polylogarithms, meets
    every quoted value of a spectrum function: a mistyped value here or a
    wrong term there shows."""
    rows = spectrum_mp.check_references(spectrum_mp.DoublePolylogs(kolvex), REFERENCES)
    assert len(rows) == sum(ref.name in SPECTRUM for ref in REFERENCES)
    assert [row for row in rows if not row[4] <= 1] == []
