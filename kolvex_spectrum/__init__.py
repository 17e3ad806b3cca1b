"""kolvex_spectrum: the muon-decay spectrum composed from kolvex's terms."""
