"""The memory of large results, lent again once every array of a result is gone."""

import gc

import numpy as np
import pytest

import vexo
from vexo import _buffers

GOLDEN = dict(latitude=39.742476, longitude=-105.1786, elevation=1830.14)


@pytest.fixture
def small_pool(monkeypatch):
    # Results of a few thousand positions count as large here.
    monkeypatch.setattr(_buffers, "LEAST_BYTES", 2**14)
    _buffers._pool.clear()
    yield _buffers._pool
    _buffers._pool.clear()


def minutes(start, count):
    return np.datetime64(start, "ns") + np.timedelta64(60, "s") * np.arange(count)


def data_of(result):
    return {a.__array_interface__["data"][0] for a in result.values()}


# Lent memory is written whole whether it was marked free or stayed resident.
@pytest.mark.parametrize("resident_bytes", [0, 2**26])
def test_a_held_result_is_never_lent_and_a_dropped_one_is(
    small_pool, monkeypatch, resident_bytes
):
    monkeypatch.setattr(_buffers, "RESIDENT_BYTES", resident_bytes)
    times = minutes("2024-03-01", 5000)
    first = vexo.solar_position(times, **GOLDEN)
    expected = {k: v.copy() for k, v in first.items()}
    # While the first result lives, the next gets memory of its own.
    second = vexo.solar_position(minutes("2031-07-01", 5000), **GOLDEN)
    assert not any(np.shares_memory(a, b) for a in first.values() for b in second.values())
    for name, values in expected.items():
        np.testing.assert_array_equal(first[name], values, err_msg=name)

    # One column kept from a dropped result holds all of its memory.
    kept_column = first["azimuth"]
    lent = min(data_of(first))
    del first
    gc.collect()
    assert small_pool.kept_bytes() == 0
    third = vexo.solar_position(times, **GOLDEN)
    assert not any(np.shares_memory(kept_column, a) for a in third.values())
    np.testing.assert_array_equal(kept_column, expected["azimuth"])

    # Once nothing views it, the next call of its size is lent it, and every
    # value is written anew.
    del kept_column
    gc.collect()
    assert small_pool.kept_bytes() > 0
    fourth = vexo.solar_position(times, **GOLDEN)
    assert min(data_of(fourth)) == lent
    for name, values in expected.items():
        np.testing.assert_array_equal(fourth[name], values, err_msg=name)


def test_a_refused_call_gives_its_memory_back(small_pool):
    times = minutes("2024-03-01", 5000)
    with pytest.raises(ValueError, match="latitude"):
        vexo.solar_position(times, latitude=np.full(5000, 91.0), longitude=0.0)
    gc.collect()
    assert small_pool.kept_bytes() >= 6 * 5000 * 8


@pytest.mark.parametrize(
    "sizes, kept",
    [
        # Blocks given back in turn, the oldest let go first past the bound.
        ([2**19, 2**19], 2**20),
        ([2**19, 2**19, 2**19], 2**20),
        # One larger than the bound is not kept, and lets none go.
        ([2**21], 0),
        ([2**19, 2**21], 2**19),
    ],
)
def test_kept_memory_stays_within_its_bound(small_pool, monkeypatch, sizes, kept):
    monkeypatch.setattr(_buffers, "KEPT_BYTES", 2**20)
    for size in sizes:
        small_pool.give_back(_buffers._Block(size))
    assert small_pool.kept_bytes() == kept


@pytest.mark.parametrize(
    "sizes, resident",
    [
        # The blocks given back last stay resident up to the bound, the older ones
        # are marked free.
        ([2**19, 2**19], 2**20),
        ([2**19, 2**19, 2**19], 2**20),
        # One larger than the bound is marked free at once; the older stay.
        ([2**19, 2**21], 2**19),
    ],
)
def test_resident_memory_stays_within_its_bound(small_pool, monkeypatch, sizes, resident):
    monkeypatch.setattr(_buffers, "RESIDENT_BYTES", 2**20)
    for size in sizes:
        small_pool.give_back(_buffers._Block(size))
    assert small_pool.resident_bytes() == resident


def test_resident_blocks_are_lent_first(small_pool, monkeypatch):
    monkeypatch.setattr(_buffers, "RESIDENT_BYTES", 2**20)
    for _ in range(3):
        small_pool.give_back(_buffers._Block(2**19))
    lent = [small_pool.borrow(2**19) for _ in range(3)]
    assert [block.marked_free for block in lent] == [False, False, True]
    # Given back, the one marked free is resident again, the oldest no longer.
    for block in lent:
        small_pool.give_back(block)
    assert [block.marked_free for block in lent] == [True, False, False]


def test_a_block_serves_requests_of_about_its_size(small_pool):
    small_pool.give_back(_buffers._Block(2**20))
    assert small_pool.borrow(2**18) is None  # a quarter: left for a larger one
    assert small_pool.borrow(2**20 + 8) is None
    assert small_pool.borrow(2**19 + 8).nbytes == 2**20
    assert small_pool.kept_bytes() == 0


def test_intervals_take_lent_memory_too(small_pool):
    ends = minutes("2024-03-01", 3000)
    first = vexo.interval_solar_position(ends, **GOLDEN, freq="1min")
    expected = {k: v.copy() for k, v in first.items()}
    lent = min(data_of(first))
    del first
    gc.collect()
    again = vexo.interval_solar_position(ends, **GOLDEN, freq="1min")
    assert min(data_of(again)) == lent
    for name, values in expected.items():
        np.testing.assert_array_equal(again[name], values, err_msg=name)
