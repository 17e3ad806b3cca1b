"""kolvex_spectrum.auxiliary_rng: streams of a run's seed for other uses that
are none of the run's chunks' streams, by construction.

NumPy hashes a SeedSequence from the words of its entropy followed by the
32-bit words of its spawn key, an entry of 2^32 or more taking two words or
more: the key (5, 1) is the stream of chunk 5 + 2^32. A chunk index below
2^53 (n is at most 2^53 events, a chunk at least one) takes one or two words,
an auxiliary entry three or more, so their words never agree; the tests hold
the words and, for the keys that a naive choice would share, the streams."""
import numpy as np
import pytest
from numpy.random.bit_generator import _coerce_to_uint32_array as words

import kolvex_spectrum as ks
from kolvex_spectrum._runs import Run

LAST = 2**53 - 1                      # the last chunk of 2^53 events of one event each
CHUNKS = [0, 1, 5, 2**32 - 1, 2**32, 5 + 2**32, 2**33, 2**52, LAST]
NAMES = ["", "detector", "smearing", "\x00", "\x01", "détecteur", "a" * 40]
SEEDS = [0, 42, 2**128 + 7, np.random.SeedSequence(42).spawn(3)[2],
         np.random.SeedSequence(7, spawn_key=(5, 1))]


def run(seed):
    s = ks.Spectrum(ks.physical_param(), "born")
    return Run(s, 2**53, -0.9, +1, seed, 1)


def chunk_seq(seed, k):
    return run(seed).bit_generator(k).seed_seq


def aux_seq(seed, name):
    return ks.auxiliary_rng(seed, name).bit_generator.seed_seq


def state(seq):
    return tuple(seq.generate_state(8))


@pytest.mark.parametrize("seed", SEEDS, ids=["0", "42", "2^128+7", "spawned", "(5, 1)"])
def test_no_auxiliary_key_is_a_reachable_chunks(seed):
    root = run(seed).seed
    base = len(words(tuple(root.spawn_key))) if root.spawn_key else 0
    for k in CHUNKS:
        chunk = chunk_seq(seed, k)
        assert chunk.entropy == root.entropy and len(words(chunk.spawn_key)) - base <= 2
    for name in NAMES:
        aux = aux_seq(seed, name)
        assert aux.entropy == root.entropy and aux.pool_size == root.pool_size
        assert aux.spawn_key[:-1] == tuple(root.spawn_key)
        assert len(words(aux.spawn_key)) - base >= 3          # no chunk index has so many
        assert all(state(aux) != state(chunk_seq(seed, k)) for k in CHUNKS)


def test_the_keys_numpy_packs_alike_are_one_stream():
    """Why a key of two small entries is no way out: (k, 1) is chunk k + 2^32;
    and why spawn() is none either: its k-th child is chunk k."""
    for k in (0, 5, 2**21):
        assert state(np.random.SeedSequence(42, spawn_key=(k, 1))) == state(chunk_seq(42, k + 2**32))
    for k, child in enumerate(np.random.SeedSequence(42).spawn(6)):
        assert state(child) == state(chunk_seq(42, k))
    assert state(chunk_seq(42, LAST)) == state(np.random.SeedSequence(42, spawn_key=(2**32 - 1, 2**21 - 1)))


def test_names_give_their_own_streams_and_repeat():
    seqs = [aux_seq(42, name) for name in NAMES]
    assert len({s.spawn_key for s in seqs}) == len({state(s) for s in seqs}) == len(NAMES)
    assert ks.auxiliary_rng(42, "detector").random(4).tolist() == \
        ks.auxiliary_rng(np.random.SeedSequence(42), "detector").random(4).tolist()
    assert state(aux_seq(42, "detector")) != state(aux_seq(43, "detector"))


def test_the_auxiliary_streams_children_are_no_chunks():
    children = aux_seq(42, "detector").spawn(3)
    for child in children:
        assert len(words(child.spawn_key)) >= 4
        assert all(state(child) != state(chunk_seq(42, k)) for k in CHUNKS)


def test_the_events_of_a_seed_are_unchanged_by_an_auxiliary_stream():
    s = ks.Spectrum(ks.physical_param(), "born")
    before = s.sample(1000, polarization=-0.9, charge=+1, rng=42)
    ks.auxiliary_rng(42, "detector").random(10)
    after = s.sample(1000, polarization=-0.9, charge=+1, rng=42)
    assert all(np.array_equal(a, b) for a, b in zip(before, after))


@pytest.mark.parametrize("seed, name, error", [
    (None, "detector", "Generator or None"),
    (np.random.default_rng(1), "detector", "Generator or None"),
    (1.5, "detector", "rng must be"),
    (42, b"detector", "name must be a str"),
    (42, 3, "name must be a str"),
])
def test_refused(seed, name, error):
    with pytest.raises(TypeError, match=error):
        ks.auxiliary_rng(seed, name)
