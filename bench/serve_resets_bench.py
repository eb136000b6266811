#!/usr/bin/python3
"""kvx sim serve under a burst of connection resets: 1000 clients, half on each port,
each connecting, sending half a message (the socket port) or a "++" command the
adapter does not have (the adapter port), and leaving with a reset (SO_LINGER 0).
Printed: the server's processor time for the burst (user and system, from
/proc/PID/stat) against its budget of 0.5 s, the wait of the next well-behaved
client, and the lines the server told on standard error about the burst.

    /usr/bin/python3 bench/serve_resets_bench.py [BUILD_DIR] [RUNS]   (default build, 5)"""
import os
import socket
import statistics
import struct
import subprocess
import sys
import time

BUDGET_SECONDS = 0.5
CLIENTS = 1000


def processor_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def burst(kvx):
    server = subprocess.Popen([kvx, "sim", "serve", "--listen", "127.0.0.1:0", "--socket-listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    ports = {}
    for _ in range(2):
        name, address = server.stdout.readline().split()
        ports[name] = int(address.rsplit(":", 1)[1])
    sent = {"socket": b"header off;:data:source CH1;:CURVE #550000" + b"x" * 1000, "prologix": b"++frob\n"}
    before = processor_seconds(server.pid)
    for i in range(CLIENTS):
        name = "socket" if i % 2 == 0 else "prologix"
        client = socket.create_connection(("127.0.0.1", ports[name]))
        client.sendall(sent[name])
        client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        client.close()
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", ports["socket"])) as client:
        client.sendall(b"ID?\n")
        client.recv(100)
    waited = time.perf_counter() - start
    time.sleep(0.1)
    cost = processor_seconds(server.pid) - before
    server.terminate()
    lines = len(server.communicate(timeout=10)[1].splitlines())
    return cost, waited, lines


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = [burst(os.path.join(build, "bin", "kvx")) for _ in range(runs)]
    cost = statistics.median(r[0] for r in results)
    waited = statistics.median(r[1] for r in results)
    lines = max(r[2] for r in results)
    print(f"serve resets: {CLIENTS} connect+reset pairs cost {cost:.3f} s of the server's processor "
          f"(budget {BUDGET_SECONDS} s, {cost / BUDGET_SECONDS:.2f} of it), the next client waited "
          f"{waited * 1000:.1f} ms, {lines} lines told; median of {runs}")


if __name__ == "__main__":
    main()
