"""Small helpers shared by the tests of the spectrum functions."""


def with_slots(param, **slots):
    """param with slots replaced, given as s<k>=value (k counted from 1)."""
    p = list(param)
    for key, value in slots.items():
        p[int(key[1:]) - 1] = value
    return p
