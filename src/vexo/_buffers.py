"""Memory for large results, lent again from call to call.

A result is written into fresh memory, and the system makes each page of fresh
memory on the first write to it: it takes a fault and clears the page. For the
six columns of a ten-year minutely series (241 MiB) that costs about a third of
the computation on one thread, and more on all cores, where the threads fault
on the same pages at once. The C library's allocator gives a block of more than
32 MiB back to the system at once, and the next call faults it all again. Smaller
blocks come from its heap, but whatever the caller allocates between two calls
moves them about and the heap's top is trimmed back to the system: the drop-in
singleaxis's four minutely columns of a year (16 MiB), taken in turns with
pvlib's own, faulted a seventh of its time.

So the memory of a large result is kept once the caller has let go of every
array that views it, and lent to the next call of about its size. Kept memory
is marked MADV_FREE: the system reclaims it without writing it anywhere when it
needs memory, and a page it has not reclaimed is written again without a fault.
Whatever a page holds when it is lent, the engine overwrites every value before
the result is returned.

Marking memory free is not free itself: the system must drop the pages from the
address translations cached on every core that runs one of the process's
threads, and the engine's threads still wait on their cores for a while after a
call. For a minutely year on 15 threads, marking its 25 MB free took 160 µs, a
fifth of the next call. So the blocks given back last stay as they are, up to
RESIDENT_BYTES of them, as much as the C library's heap keeps of its own unused
memory; only the older ones are marked free.
"""

from __future__ import annotations

import math
import mmap
import os
import threading
import weakref

import numpy as np

# Below this a fault costs little beside the call.
LEAST_BYTES = 4 * 2**20
# Kept memory at most: two ten-year minutely results and then some.
KEPT_BYTES = 2**30
# Kept memory not marked free at most, the newest blocks': the most that glibc's
# heap keeps unused before it trims its top.
RESIDENT_BYTES = 64 * 2**20
# A kept block serves a request of at least this share of its size, so that a
# small result does not hold a large block from a large one that follows.
_LEAST_SHARE = 0.5

_DOUBLE = np.dtype(np.float64).itemsize


class _Block:
    """An anonymous mapping and the doubles that view it."""

    __slots__ = ("memory", "values", "nbytes", "marked_free")

    def __init__(self, size: int) -> None:
        try:
            self.memory = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
        except OSError as error:
            # As numpy.empty reports it.
            raise MemoryError(f"cannot allocate {size:,} bytes for the result") from error
        if hasattr(mmap, "MADV_HUGEPAGE"):
            # Where huge pages are made on request only: 512 times fewer faults.
            try:
                self.memory.madvise(mmap.MADV_HUGEPAGE)
            except OSError:
                pass
        self.values = np.frombuffer(self.memory, dtype=np.float64)
        self.nbytes = size
        self.marked_free = False


class _Lease:
    """The owner of a result's arrays: they view its block, and when the last of
    them goes, so does the lease, and the block returns to the pool."""

    __slots__ = ("__array_interface__", "_block", "__weakref__")

    def __init__(self, block: _Block, shape: tuple[int, ...]) -> None:
        self._block = block
        interface = dict(block.values.__array_interface__)
        interface["shape"] = shape
        interface["strides"] = None
        self.__array_interface__ = interface


class _Pool:
    def __init__(self) -> None:
        # Reentrant: a block comes back from a finalizer, which the collector may
        # run in this thread while it holds the lock.
        self._lock = threading.RLock()
        self._kept: list[_Block] = []

    def after_fork(self) -> None:
        # Another thread may have held the lock at the fork; the child has no
        # such thread.
        self._lock = threading.RLock()

    def borrow(self, size: int) -> _Block | None:
        with self._lock:
            fitting = [
                b for b in self._kept if size <= b.nbytes and size >= _LEAST_SHARE * b.nbytes
            ]
            if not fitting:
                return None
            # Of the smallest, one still resident: it is written without faults.
            block = min(fitting, key=lambda b: (b.nbytes, b.marked_free))
            self._kept.remove(block)
            return block

    def give_back(self, block: _Block) -> None:
        if block.nbytes > KEPT_BYTES:
            return
        with self._lock:
            kept = sum(b.nbytes for b in self._kept)
            # The oldest go first: the next call is likelier to be like the last.
            while kept + block.nbytes > KEPT_BYTES:
                kept -= self._kept.pop(0).nbytes
            # Lent, it may have been written whole.
            block.marked_free = False
            self._kept.append(block)
            resident = 0
            for kept_block in reversed(list(self._kept)):
                if kept_block.marked_free:
                    continue
                if resident + kept_block.nbytes <= RESIDENT_BYTES:
                    resident += kept_block.nbytes
                    continue
                try:
                    kept_block.memory.madvise(mmap.MADV_FREE)
                    kept_block.marked_free = True
                except (AttributeError, OSError):
                    # No lazy freeing here: the block would hold its memory as long
                    # as it is kept, so it is not.
                    self._kept.remove(kept_block)

    def kept_bytes(self) -> int:
        with self._lock:
            return sum(b.nbytes for b in self._kept)

    def resident_bytes(self) -> int:
        """Of the kept memory, what is not marked free."""
        with self._lock:
            return sum(b.nbytes for b in self._kept if not b.marked_free)

    def clear(self) -> None:
        with self._lock:
            self._kept.clear()


_pool = _Pool()
if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_pool.after_fork)


def empty(shape: tuple[int, ...]) -> np.ndarray:
    """An uninitialised float64 array of this shape, C-ordered, on memory that a
    large earlier result has given back where there is such."""
    size = math.prod(shape) * _DOUBLE
    if size < LEAST_BYTES:
        return np.empty(shape)
    block = _pool.borrow(size)
    if block is None:
        block = _Block(size)
    lease = _Lease(block, tuple(shape))
    out = np.asarray(lease)
    finalizer = weakref.finalize(lease, _pool.give_back, block)
    finalizer.atexit = False
    return out
