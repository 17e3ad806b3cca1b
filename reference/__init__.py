"""High-precision references that the tests and the tools share: the spectrum
formulas transcribed into mpmath (`spectrum_mp`).  The tests import them
through pytest's `pythonpath` setting, the tools as `reference.spectrum_mp`
(run as `python -m tools.NAME` from the repository root)."""
