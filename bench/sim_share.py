#!/usr/bin/python3
"""The simulated scope's share of each timed export, from perf's call stacks.

Runs a benchmark under `perf record` with DWARF call stacks (a Release build, as
`make bench` builds it) and counts, among the samples whose stack holds
the export, those whose stack also holds the simulated bus (sim::Bus::read, write,
command or the gpib backend over it), or for a replayed benchmark the replay bus
(bench/replay_bus.h). Frame-pointer stacks would do for most of it, but they lose
the caller of a leaf such as memcpy, and with it the replay's whole copy of a reply.

The data's own bytes are counted apart: a copy or compare (memcpy, memmove, memcmp)
under the bus's read is the reply delivered into the reader's buffer, which a real
board does too and the benchmarks' transfer baseline contains; one under its write
is the written bytes taken in (into the scope's input and its reference memory, or
compared with the recording).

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
WRITE = re.compile(r"^(sim::Bus::write|replay::Player::write)\b")
DATA = re.compile(r"^_*(memmove|memcpy|memcmp)\w*")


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
        subprocess.run(["perf", "record", "-q", "--call-graph", "dwarf,8192", "-F", "999", "-o", data, binary,
                        "--benchmark_filter=^%s/" % benchmark, "--benchmark_min_time=2"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        script = subprocess.run(["perf", "script", "-i", data, "-F", "ip,sym"], check=True,
                                capture_output=True, text=True).stdout
    in_export = in_simulator = in_reply = in_written = 0
    for sample in script.split("\n\n"):
        symbols = frames_of(sample)
        if not any(re.match(re.escape(export) + r"\b", s) for s in symbols):
            continue
        in_export += 1
        simulator = [i for i, s in enumerate(symbols) if SIMULATOR.match(s)]
        if not simulator:
            continue
        in_simulator += 1
        if DATA.match(symbols[0]):
            # Whose bytes by the nearest bus frame: the reply delivered, or the bytes written.
            entry = symbols[simulator[0]]
            in_reply += bool(READ.match(entry))
            in_written += bool(WRITE.match(entry))
    return in_export, in_simulator, in_reply, in_written


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    build = sys.argv[1]
    print("the simulated scope's (or the replay's) share of each export's samples (perf, DWARF call stacks)")
    print("  %-27s %7s %9s %9s %11s %9s" % ("", "samples", "share", "reply", "written", "the rest"))
    for binary, benchmark, export in CASES:
        total, simulator, reply, written = share(os.path.join(build, "bin", binary), benchmark, export)
        if total == 0:
            print("  %-27s no samples in %s" % (benchmark, export))
            continue
        percent = lambda count: "%7.1f %%" % (100.0 * count / total)
        print("  %-27s %7d %9s %9s %11s %9s" % (benchmark, total, percent(simulator), percent(reply),
                                                 percent(written), percent(simulator - reply - written)))
    print("  reply: the reply's bytes copied into the reader's buffer; written: the written bytes taken in")


if __name__ == "__main__":
    main()
