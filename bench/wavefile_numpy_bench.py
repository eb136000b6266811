#!/usr/bin/python3
"""The host's ISF reader against numpy on a file of 10000000 2-byte points made for
the run: the reader (bench/wavefile_reference.cpp, in its own warm process) against
numpy's frombuffer after the header of the file's bytes read whole; then the reader
with the volts and every measurement against numpy computing the volts, their mean
and their RMS. The best of the repeats on each side, taking turns round by round.

    /usr/bin/python3 bench/wavefile_numpy_bench.py [BUILD_DIR]   (default build)

Exits with 1 when the reader costs more than 2 times numpy's reading."""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

POINTS = 10_000_000
REPEATS = 9
LIMIT = 2.0
YMULT, YOFF, YZERO = 1.5625e-5, 12.0, 0.1


def make_file(path):
    header = (f':WFMP:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O LSB;WFI "Ch1, DC coupling";NR_P {POINTS};PT_F Y;'
              f'XUN "s";XIN 1.0E-9;XZE 0;PT_O 0;YUN "V";YMU {YMULT};YOF {YOFF};YZE {YZERO};:CURV '
              f'#{len(str(2 * POINTS))}{2 * POINTS}').encode()
    levels = (12000 * np.sin(2 * np.pi * np.arange(POINTS) / 1000)).astype("<i2")
    with open(path, "wb") as out:
        out.write(header + levels.tobytes() + b"\n")
    return len(header)


def numpy_seconds(path, offset, measure):
    start = time.perf_counter()
    with open(path, "rb") as f:
        data = f.read()
    levels = np.frombuffer(data, dtype="<i2", count=POINTS, offset=offset)
    if measure:
        volts = (levels - YOFF) * YMULT + YZERO
        mean, rms = volts.mean(), np.sqrt(np.mean(volts * volts))
        assert np.isfinite(mean) and rms > 0
    seconds = time.perf_counter() - start
    assert len(levels) == POINTS
    return seconds


def host_seconds(reference, what):
    reference.stdin.write(what + "\n")
    reference.stdin.flush()
    line = reference.stdout.readline()
    if not line:
        sys.exit("wavefile_reference stopped")
    return float(line)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    reference = os.path.join(build, "bin", "wavefile_reference")
    best = {key: float("inf") for key in ("host read", "numpy read", "host measure", "numpy measure")}
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "large.isf")
        offset = make_file(path)
        with subprocess.Popen([reference, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as host:
            if host.stdout.readline().strip() != "ready":
                sys.exit("wavefile_reference could not read the file")
            for _ in range(REPEATS):
                for what in ("read", "measure"):
                    best["host " + what] = min(best["host " + what], host_seconds(host, what))
                    best["numpy " + what] = min(best["numpy " + what], numpy_seconds(path, offset, what == "measure"))
            host.stdin.close()
        if host.returncode != 0:
            sys.exit("wavefile_reference failed")
    read_ratio = best["host read"] / best["numpy read"]
    measure_ratio = best["host measure"] / best["numpy measure"]
    print(f"{POINTS} points of 2 bytes, best of {REPEATS}:")
    print(f"  host reader                     {best['host read'] * 1000:8.2f} ms")
    print(f"  numpy read + frombuffer         {best['numpy read'] * 1000:8.2f} ms   ratio {read_ratio:.2f} (limit {LIMIT})")
    print(f"  host reader, volts, every measure {best['host measure'] * 1000:6.2f} ms")
    print(f"  numpy volts, mean and RMS       {best['numpy measure'] * 1000:8.2f} ms   ratio {measure_ratio:.2f}")
    return 0 if read_ratio <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
