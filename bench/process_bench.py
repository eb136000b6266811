#!/usr/bin/python3
"""Whole kvx processes. On the virtual clock, the processor time of a 500000-point
acquisition of CH1 from the simulated kvx910 into an ISF file (saved as always,
synced) against `kvx info`, which loads the driver and nothing more: the runs are
interleaved, user and system time of each child taken from getrusage, and the
medians and their ratio are printed. On the real clock, the wall and processor time
of an acquisition of CH1, whose board settles for a second: the share of its wall
time spent on the processor, which a wait that sleeps keeps small.

    /usr/bin/python3 bench/process_bench.py [BUILD_DIR] [RUNS]   (default build, 31)"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

REAL_TIME_RUNS = 3


def cpu_and_wall_ms(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000, wall * 1000


def cpu_ms(command):
    return cpu_and_wall_ms(command)[0]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 31
    with tempfile.TemporaryDirectory() as folder:
        # A state folder of its own: the runs leave the user's remembered instruments be.
        kvx = [os.path.join(build, "bin", "kvx"), "--state-dir", os.path.join(folder, "state")]
        acquire = kvx + ["--sim-time", "virtual", "--sim", "record-length=500000", "acquire", "CH1", "-q",
                         "-o", os.path.join(folder, "ch1.isf")]
        info = kvx + ["--sim-time", "virtual", "info"]
        acquired, informed = [], []
        for _ in range(runs):
            acquired.append(cpu_ms(acquire))
            informed.append(cpu_ms(info))
        real_time = [cpu_and_wall_ms(kvx + ["acquire", "CH1", "-q", "-o", os.path.join(folder, "real.isf")])
                     for _ in range(REAL_TIME_RUNS)]
    a, b = statistics.median(acquired), statistics.median(informed)
    print(f"kvx acquire of 500000 points: {a:.1f} ms CPU, kvx info: {b:.1f} ms CPU, ratio {a / b:.2f} "
          f"(medians of {runs} interleaved runs)")
    cpu, wall = (statistics.median(column) for column in zip(*real_time))
    print(f"kvx acquire CH1 on the real clock: {wall:.0f} ms wall, {cpu:.1f} ms CPU, "
          f"{100 * cpu / wall:.1f} % of the wall time on the processor (medians of {REAL_TIME_RUNS} runs)")


if __name__ == "__main__":
    main()
