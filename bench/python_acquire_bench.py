#!/usr/bin/python3
"""Acquiring 500000 points into numpy through the kvx module, against the same
acquisitions through the C++ host library (bench/python_acquire_reference.cpp), in one
run: 10 acquisitions of 50000 points of CH1 from the simulated kvx910 on the virtual
clock, the best of the repeats on each side, and their ratio. The two sides take turns
round by round, so that a machine that gets busier or quieter halfway weighs on both.

    /usr/bin/python3 bench/python_acquire_bench.py [BUILD_DIR]   (default build)

Exits with 1 when the module costs more than 1.2 times the C++ host library."""
import os
import subprocess
import sys
import tempfile
import time

POINTS = 50000
ACQUISITIONS = 10
REPEATS = 15
LIMIT = 1.2


def python_seconds(scope):
    """The time of one round of acquisitions, each into numpy levels."""
    start = time.perf_counter()
    for _ in range(ACQUISITIONS):
        levels = scope.acquire("CH1").levels
    seconds = time.perf_counter() - start
    assert levels.dtype.name == "int8" and len(levels) == POINTS
    return seconds


def cpp_seconds(reference):
    """The time of one round through the C++ host library, in its own warm process."""
    reference.stdin.write("\n")
    reference.stdin.flush()
    line = reference.stdout.readline()
    if not line:
        sys.exit("python_acquire_reference stopped")
    return float(line)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    sys.path.insert(0, os.path.join(build, "lib"))
    import kvx

    reference = os.path.join(build, "bin", "python_acquire_reference")
    cpp = python = float("inf")
    # Each side its own state folder: the module's scope holds its folder's lock.
    with tempfile.TemporaryDirectory() as cpp_state, tempfile.TemporaryDirectory() as python_state:
        with subprocess.Popen([reference, str(POINTS), str(ACQUISITIONS), cpp_state], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True) as cpp_side, \
                kvx.Scope("kvx910", virtual_time=True, sim=[f"record-length={POINTS}"],
                          state_dir=python_state) as scope:
            if cpp_side.stdout.readline().strip() != "ready":
                sys.exit("python_acquire_reference could not acquire")
            assert len(scope.acquire("CH1").levels) == POINTS
            for _ in range(REPEATS):
                cpp = min(cpp, cpp_seconds(cpp_side))
                python = min(python, python_seconds(scope))
            cpp_side.stdin.close()
        if cpp_side.returncode != 0:
            sys.exit("python_acquire_reference failed")
    total = POINTS * ACQUISITIONS
    ratio = python / cpp
    print(f"{total} points in {ACQUISITIONS} acquisitions of {POINTS}, best of {REPEATS}:")
    print(f"  C++ host library   {cpp * 1000:9.3f} ms")
    print(f"  Python into numpy  {python * 1000:9.3f} ms")
    print(f"  ratio {ratio:.3f} (limit {LIMIT})")
    return 0 if ratio <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
