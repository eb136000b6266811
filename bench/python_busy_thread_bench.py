#!/usr/bin/python3
"""The first acquisition of a new kvx.Scope beside a busy Python thread, against the
same acquisition with the interpreter idle: each a fresh process that imports kvx,
opens a scope on the simulated kvx910 in real time (the board's one-second wait
included) and acquires CH1 once. The call runs with the interpreter's lock released,
so the busy thread costs it nothing; every time the call took the lock back it would
wait up to a switch interval (5 ms) for it. The two sides take turns, the best of
the repeats on each side, and their ratio.

    /usr/bin/python3 bench/python_busy_thread_bench.py [BUILD_DIR]   (default build)

Exits with 1 when the busy side takes more than 1.2 times the idle one."""
import os
import subprocess
import sys
import tempfile

REPEATS = 3
LIMIT = 1.2

ROUND = """
import sys, threading, time
import kvx
stop = threading.Event()
def spin():
    while not stop.is_set():
        pass
busy = sys.argv[1] == "busy"
spinner = threading.Thread(target=spin)
if busy:
    spinner.start()
start = time.perf_counter()
with kvx.Scope("kvx910", state_dir=sys.argv[2]) as scope:
    points = len(scope.acquire("CH1"))
seconds = time.perf_counter() - start
stop.set()
if busy:
    spinner.join()
assert points == 1000
print(seconds)
"""


def seconds(build, side, state):
    """One process's first acquisition, in seconds."""
    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "lib"))
    environment.pop("KVX_GPIB_CONFIG", None)
    done = subprocess.run([sys.executable, "-c", ROUND, side, state], env=environment, capture_output=True,
                          text=True, timeout=120, check=True)
    return float(done.stdout)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    idle = busy = float("inf")
    with tempfile.TemporaryDirectory() as state:
        for _ in range(REPEATS):
            idle = min(idle, seconds(build, "idle", state))
            busy = min(busy, seconds(build, "busy", state))
    ratio = busy / idle
    print(f"the first acquisition of a new Scope (real time), best of {REPEATS}:")
    print(f"  interpreter idle        {idle * 1000:9.1f} ms")
    print(f"  beside a busy thread    {busy * 1000:9.1f} ms")
    print(f"  ratio {ratio:.3f} (limit {LIMIT})")
    return 0 if ratio <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
