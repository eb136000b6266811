#!/usr/bin/python3
"""The processor time of whole kvx processes on the virtual clock: a 500000-point
acquisition of CH1 from the simulated kvx910 into an ISF file (saved as always,
synced) against `kvx info`, which loads the driver and nothing more. The runs are
interleaved, user and system time of each child taken from getrusage; the medians
and their ratio are printed.

    /usr/bin/python3 bench/process_bench.py [BUILD_DIR] [RUNS]   (default build, 31)"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile


def cpu_ms(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 31
    kvx = os.path.join(build, "bin", "kvx")
    with tempfile.TemporaryDirectory() as folder:
        acquire = [kvx, "--sim-time", "virtual", "--sim", "record-length=500000", "acquire", "CH1", "-q",
                   "-o", os.path.join(folder, "ch1.isf")]
        info = [kvx, "--sim-time", "virtual", "info"]
        acquired, informed = [], []
        for _ in range(runs):
            acquired.append(cpu_ms(acquire))
            informed.append(cpu_ms(info))
    a, b = statistics.median(acquired), statistics.median(informed)
    print(f"kvx acquire of 500000 points: {a:.1f} ms CPU, kvx info: {b:.1f} ms CPU, ratio {a / b:.2f} "
          f"(medians of {runs} interleaved runs)")


if __name__ == "__main__":
    main()
