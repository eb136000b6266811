#!/usr/bin/python3
"""Acquiring 500000 points into numpy through the kvx module, against the same
acquisitions through the C++ host library (bench/python_acquire_reference.cpp), in one
run: 10 acquisitions of 50000 points of CH1 from the simulated kvx910 on the virtual
clock, the best of the repeats on each side, and their ratio.

    /usr/bin/python3 bench/python_acquire_bench.py [BUILD_DIR]   (default build)

Exits with 1 when the module costs more than 1.2 times the C++ host library."""
import os
import subprocess
import sys
import tempfile
import time

POINTS = 50000
ACQUISITIONS = 10
REPEATS = 7
LIMIT = 1.2


def python_seconds(kvx, state_dir):
    """The best time of the repeats for the acquisitions, each into numpy levels."""
    best = float("inf")
    with kvx.Scope("kvx910", virtual_time=True, sim=[f"record-length={POINTS}"], state_dir=state_dir) as scope:
        assert len(scope.acquire("CH1").levels) == POINTS
        for _ in range(REPEATS):
            start = time.perf_counter()
            for _ in range(ACQUISITIONS):
                levels = scope.acquire("CH1").levels
            best = min(best, time.perf_counter() - start)
            assert levels.dtype.name == "int8" and len(levels) == POINTS
    return best


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    sys.path.insert(0, os.path.join(build, "lib"))
    import kvx

    with tempfile.TemporaryDirectory() as state_dir:
        reference = os.path.join(build, "bin", "python_acquire_reference")
        done = subprocess.run([reference, str(POINTS), str(ACQUISITIONS), str(REPEATS), state_dir],
                              capture_output=True, text=True, check=True)
        cpp = float(done.stdout)
        python = python_seconds(kvx, state_dir)
    total = POINTS * ACQUISITIONS
    ratio = python / cpp
    print(f"{total} points in {ACQUISITIONS} acquisitions of {POINTS}, best of {REPEATS}:")
    print(f"  C++ host library   {cpp * 1000:9.3f} ms")
    print(f"  Python into numpy  {python * 1000:9.3f} ms")
    print(f"  ratio {ratio:.3f} (limit {LIMIT})")
    return 0 if ratio <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
