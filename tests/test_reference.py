"""The quoted reference values of tests/reference.txt, each to its tolerance;
a tolerance of 0 asks for the double bit for bit, the sign of a zero included.
The native clients check the same file through the entry points."""
import pytest

from helpers import bits, call, references

REFERENCES = references()


@pytest.mark.parametrize("ref", REFERENCES, ids=[r.id for r in REFERENCES])
def test_reference_value(ref):
    value = call(ref.name, ref.x, ref.param, ref.aldp)
    if ref.rtol == 0:
        assert bits(value) == bits(ref.expected), (value, ref.expected)
    else:
        assert value == pytest.approx(ref.expected, rel=ref.rtol, abs=0)
