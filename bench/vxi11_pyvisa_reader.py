"""The pyvisa-py side of vxi11_bench: opens the simulated scope behind kvx sim serve's
VXI-11 gateway, then for every line "go" on standard input reads one curve (the
bytes, as read_raw gives them) and prints the seconds it took on its own clock.

    python3 vxi11_pyvisa_reader.py PORTMAPPER_PORT RESOURCE

pyvisa-py asks the portmapper on port 111; here it is told the server's portmapper
port through its module's constant, so that no network namespace is needed.
"""

import sys
import time

import pyvisa
from pyvisa_py.protocols import rpc


def main():
    rpc.PMAP_PORT = int(sys.argv[1])
    scope = pyvisa.ResourceManager("@py").open_resource(sys.argv[2])
    scope.timeout = 20000
    for line in sys.stdin:
        if line.strip() != "go":
            break
        start = time.perf_counter()
        scope.write("curve?")
        data = scope.read_raw()
        print("%.9f %d" % (time.perf_counter() - start, len(data)), flush=True)
    scope.close()


if __name__ == "__main__":
    main()
