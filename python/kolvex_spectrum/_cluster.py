"""A run's chunks as tasks of a Dask cluster, in blocks and in a bounded window.

Each task draws a block of consecutive chunks (`chunks_per_task`), so that
the scheduler's cost per task (about a millisecond) is small against the
task's work.  Tasks are submitted as earlier ones finish, a few for each
thread the cluster has at that moment (so workers that join during a run are
used, and the client and the scheduler hold a number of tasks that grows
with the workers, not with the run).  Histogram sums are added on the
workers as they arrive, a few partial sums per addition task, and each
addition's sum is brought to the client, so that a partial sum no longer
needed is released, and its tasks forgotten by the scheduler, at once: no
list of every task is kept, by the progress bar either.  The sums are exact
integers, so the order of the additions changes no bit; the events of a
block are its chunks' events, so the block size changes none either.
"""

from __future__ import annotations

import time
from collections import deque
from collections.abc import Iterator
from typing import Any

import numpy as np

from kolvex_spectrum._checks import count as _count

#: The events a task draws at least, unless that leaves the cluster fewer
#: than TASKS_PER_THREAD tasks for each thread: at a few million events per
#: second and thread, about a second of work.
EVENTS_PER_TASK = 1 << 22
TASKS_PER_THREAD = 10
#: The events a task of `sample` returns at most (24 bytes each).
EVENTS_PER_RESULT = 1 << 22
#: Partial sums added per addition task.
FAN_IN = 8
#: Tasks in flight for each thread of the cluster.
IN_FLIGHT = 2
#: Seconds between two looks at the cluster's size.
REFRESH = 1.0


class _Threads:
    """The number of threads of the cluster's workers, looked up again at most
    every REFRESH seconds (a round trip to the scheduler)."""

    def __init__(self, client: Any) -> None:
        self._client = client
        self._when = -np.inf
        self._value = 1

    def __call__(self) -> int:
        now = time.monotonic()
        if now - self._when >= REFRESH:
            self._value = max(sum(self._client.nthreads().values()), 1)
            self._when = now
        return self._value


def _shared(client: Any, run: Any) -> Any:
    """The run sent once to every worker (and fetched by those that join), so
    that each builds the spectrum's envelope once, not once per task.  Under a
    key of its own (hash=False): a key from the run's contents would be the
    one a previous call of the same run is releasing, and the release could
    arrive after this call's data and delete it."""
    return client.scatter(run, broadcast=True, hash=False)


def chunks_per_task(run: Any, threads: int, value: int | None = None,
                    events_cap: int | None = None) -> int:
    """The chunks of each task: `value` checked, or by default enough for
    EVENTS_PER_TASK events but few enough for TASKS_PER_THREAD tasks per
    thread, and at most events_cap events if given."""
    if value is not None:
        return _count(value, "chunks_per_task", "a number of chunks", low=1)
    chunks = run.stop - run.first
    per_task = min(-(-EVENTS_PER_TASK // run.chunk), chunks // (TASKS_PER_THREAD * threads))
    if events_cap is not None:
        per_task = min(per_task, events_cap // run.chunk)
    return max(per_task, 1)


def _block_sums(first: int, stop: int, run: Any, x_edges: Any, cos_edges: Any) -> Any:
    """The sums of chunks first .. stop - 1 of the run: a task on a worker."""
    return run.fill(first, stop, 1, x_edges, cos_edges)


def _add(*partials: Any) -> tuple[Any, Any]:
    """The sum of partial histograms: a task of the reduction."""
    total, total2 = (np.copy(a) for a in partials[0])
    for s, s2 in partials[1:]:
        total += s
        total2 += s2
    return total, total2


def histogram_sums(client: Any, run: Any, x_edges: Any, cos_edges: Any, per_task: int | None,
                   bar: Any) -> tuple[Any, Any]:
    """The sums of weights and squared weights of the run's range, drawn as
    tasks of `per_task` chunks, FAN_IN of their sums added on the cluster and
    each such addition's sum brought to the client and added there.

    Bringing the additions' sums here, rather than adding them in a tree on
    the cluster, ends each task's lineage as soon as its sum has arrived: the
    scheduler forgets the tasks of a sum it no longer holds, so it remembers
    the window's tasks, not every task of the run.  The client receives one
    partial histogram per FAN_IN tasks."""
    from distributed import as_completed

    threads = _Threads(client)
    per_task = chunks_per_task(run, threads(), per_task)
    blocks = iter(range(run.first, run.stop, per_task))
    shared = _shared(client, run)
    # The client's loop: the client need not be the default one (the command line's is not).
    done = as_completed(loop=client.loop)
    leaves: dict[str, int] = {}   # key of a drawing task in flight: its chunks
    ready: list[Any] = []         # drawn sums not yet in an addition
    # An addition's inputs, held until its sum arrives: released before the
    # scheduler has the addition, they could be forgotten under it.
    inputs: dict[str, list[Any]] = {}
    total: Any = None
    remaining = True

    def submit() -> None:
        nonlocal remaining
        while remaining and len(leaves) < IN_FLIGHT * threads():
            first = next(blocks, None)
            if first is None:
                remaining = False
                return
            stop = min(first + per_task, run.stop)
            future = client.submit(_block_sums, first, stop, shared, x_edges, cos_edges,
                                   pure=False)
            leaves[future.key] = stop - first
            done.add(future)

    def receive(future: Any) -> None:
        nonlocal total
        sums = future.result()
        total = _add(sums) if total is None else _add(total, sums)

    submit()
    for future in done:
        chunks = leaves.pop(future.key, None)
        if chunks is None:
            receive(future)
            del inputs[future.key]
        else:
            if bar:
                bar.advance(chunks)
            ready.append(future)
        del future
        submit()
        if len(ready) >= FAN_IN or (ready and not remaining and not leaves):
            if len(ready) == 1:
                receive(ready[0])
            else:
                addition = client.submit(_add, *ready, pure=False)
                inputs[addition.key] = ready
                done.add(addition)
                del addition
            ready = []
    result: tuple[Any, Any] = total
    return result


def _draw_block(first: int, stop: int, run: Any) -> tuple[Any, Any, Any]:
    """The events of chunks first .. stop - 1 of the run: a task on a worker."""
    size = run.start(stop) - run.start(first)
    x, cos_theta, weight = (np.empty(size) for _ in range(3))
    run.draw(first, stop, 1, x, cos_theta, weight)
    return x, cos_theta, weight


def event_chunks(client: Any, run: Any, per_task: int | None = None) -> Iterator[Any]:
    """The chunks of the run's range, in order, drawn as tasks of blocks of
    chunks on the cluster, IN_FLIGHT tasks per thread of the cluster in
    flight: memory bounded by the window, not by the run."""
    threads = _Threads(client)
    per_task = chunks_per_task(run, threads(), per_task, EVENTS_PER_RESULT)
    shared = _shared(client, run)
    pending: deque[Any] = deque()
    first = run.first
    while first < run.stop or pending:
        while first < run.stop and len(pending) < IN_FLIGHT * threads():
            stop = min(first + per_task, run.stop)
            pending.append((first, stop, client.submit(_draw_block, first, stop, shared,
                                                       pure=False)))
            first = stop
        a, b, future = pending.popleft()
        x, c, w = future.result()
        del future
        origin = run.start(a)
        for k in range(a, b):
            i, j = run.start(k) - origin, run.start(k + 1) - origin
            yield x[i:j], c[i:j], w[i:j]
