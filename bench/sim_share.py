#!/usr/bin/python3
"""The simulated scope's share of each timed export, from perf's call stacks.

Runs a benchmark under `perf record -g` (a Release build with frame pointers, as
`make bench-share` configures it) and counts, among the samples whose stack holds
the export, those whose stack also holds the simulated bus (sim::Bus::read, write,
command or the gpib backend over it), or for a replayed benchmark the replay bus
(bench/replay_bus.h). The copy of reply bytes into the reader's buffer, a memcpy
under the bus's read, is the transfer itself, which a real board does too and the
benchmarks' transfer baseline contains: it is counted apart.

usage: sim_share.py BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

CASES = [
    ("acquire_bench", "AcquirePlain", "DOTHEACQUIRE"),
    ("acquire_bench", "AcquireEnvelope", "DOTHEACQUIRE"),
    ("send_bench", "SendPlainUnitScale", "DOTHESEND"),
    ("send_bench", "SendPlainSpan1V", "DOTHESEND"),
    ("acquire_bench", "AcquirePlainReplayed", "DOTHEACQUIRE"),
    ("send_bench", "SendPlainUnitScaleReplayed", "DOTHESEND"),
    ("send_bench", "SendPlainSpan1VReplayed", "DOTHESEND"),
]
SIMULATOR = re.compile(r"^(sim::Bus::(read|write|command)\b|gpib::\(anonymous namespace\)::SimBackend::|replay::Player::)")
READ = re.compile(r"^(sim::Bus::read|replay::Player::read)\b")
COPY = re.compile(r"^__(memmove|memcpy)\w*")


def frames_of(sample):
    """The symbols of one sample's stack, leaf first."""
    symbols = []
    for line in sample.splitlines():
        parts = line.strip().split(None, 1)
        if len(parts) == 2:
            symbols.append(parts[1])
    return symbols


def share(binary, benchmark, export):
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "perf.data")
        subprocess.run(["perf", "record", "-q", "-g", "-F", "4999", "-o", data, binary,
                        "--benchmark_filter=^%s/" % benchmark, "--benchmark_min_time=2"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        script = subprocess.run(["perf", "script", "-i", data, "-F", "ip,sym"], check=True,
                                capture_output=True, text=True).stdout
    in_export = in_simulator = in_copy = 0
    for sample in script.split("\n\n"):
        symbols = frames_of(sample)
        if not any(re.match(re.escape(export) + r"\b", s) for s in symbols):
            continue
        in_export += 1
        simulator = [i for i, s in enumerate(symbols) if SIMULATOR.match(s)]
        if not simulator:
            continue
        in_simulator += 1
        # A copy whose nearest simulator frame is the bus's read: the reply delivered.
        if COPY.match(symbols[0]) and READ.match(symbols[simulator[0]]):
            in_copy += 1
    return in_export, in_simulator, in_copy


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    build = sys.argv[1]
    print("the simulated scope's (or the replay's) share of each export's samples (perf, frame-pointer call stacks)")
    for binary, benchmark, export in CASES:
        total, simulator, copy = share(os.path.join(build, "bin", binary), benchmark, export)
        if total == 0:
            print("  %-27s no samples in %s" % (benchmark, export))
            continue
        print("  %-27s %6d samples: simulator %5.1f %%, of which the reply's copy into the reader's "
              "buffer %4.1f %%; without that copy %5.1f %%"
              % (benchmark, total, 100.0 * simulator / total, 100.0 * copy / total,
                 100.0 * (simulator - copy) / total))


if __name__ == "__main__":
    main()
