"""A VISA client of `kvx sim serve --vxi11`: pyvisa with its pure-Python backend
(pyvisa-py), which nobody here wrote, opens the simulated scope behind the VXI-11
gateway as TCPIP::127.0.0.1::gpib0,5::INSTR the way it opens any instrument. It finds
the core channel through the portmapper on port 111, so it runs in a network
namespace of its own (unshare --net, loopback brought up) where the server may bind
that port. It asks for the identification, reads a binary curve, writes a curve into
a reference and reads it back, reads the status byte, clears the device, locks it
against a second session, and reads a refused command back from the event queue; then
a second server finds port 111 taken and says that clients must be told its port.

    unshare --net sh -c 'ip link set lo up && python3 vxi11_client.py PATH/TO/kvx'
"""

import signal
import struct
import subprocess
import sys

import pyvisa
from pyvisa import constants, errors

PATIENCE = 10.0  # seconds
RESOURCE = "TCPIP::127.0.0.1::gpib0,5::INSTR"


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def expect(got, wanted, what):
    check(got == wanted, "%s: got %r, wanted %r" % (what, got, wanted))


def run(manager):
    scope = manager.open_resource(RESOURCE, read_termination="\n", write_termination="\n")
    scope.timeout = 5000
    expect(scope.query("*IDN?"), "ORN,KVX 920,0,V2.1", "*IDN?")
    first = manager.open_resource("TCPIP::127.0.0.1::inst0::INSTR", read_termination="\n")
    expect(first.query("ID?"), "ID ORN/KVX 920,V2.1", "inst0 is the same scope")
    first.close()
    scope.write("header off;*CLS")

    # A binary curve, 2-byte points MSB first, as its preamble says.
    scope.write("data:source CH1;encdg ribinary;width 2;start 1;stop 99000")
    points = int(scope.query("wfmpre:CH1:nr_pt?"))
    values = scope.query_binary_values("curve?", datatype="h", is_big_endian=True, container=list)
    expect(len(values), points, "binary points")
    check(min(values) < 0 < max(values), "the sine of CH1 goes both ways")

    # A curve written into a reference as positive 2-byte points, LSB first, read back.
    written = [(i * 7) % 256 - 128 for i in range(1000)]
    scope.write("allocate:waveform:REF1 1000;:data:target REF1;encdg srpbinary;width 2;start 1")
    scope.write_binary_values("CURVE ", [(level + 128) * 256 for level in written], datatype="H",
                              is_big_endian=False)
    scope.write("data:source REF1;encdg ribinary;width 1")
    expect(scope.query_binary_values("curve?", datatype="b", container=list), written, "the reference read back")

    # The status byte by device_readstb: the event status bit once *OPC sets it.
    scope.write("*ESE 1;*SRE 0;*CLS")
    expect(scope.read_stb(), 0, "the status byte at rest")
    scope.write("*OPC")
    expect(scope.read_stb() & 0x20, 0x20, "ESB after *OPC")

    # A device clear drops a reply nobody read.
    scope.write("ID?")
    scope.clear()
    scope.timeout = 300
    try:
        scope.read()
        raise AssertionError("a reply survived the device clear")
    except errors.VisaIOError as error:
        expect(error.error_code, constants.StatusCode.error_timeout, "the read after the clear")
    scope.timeout = 5000

    # An exclusive lock keeps a second session off until it is given back.
    other = manager.open_resource(RESOURCE, read_termination="\n", write_termination="\n")
    scope.lock_excl()
    # pyvisa-py makes every error of a write an I/O error; the status byte's read says which.
    refusals = {}
    for name, attempt in (("write", lambda: other.write("ID?")), ("read_stb", other.read_stb)):
        try:
            attempt()
        except errors.VisaIOError as error:
            refusals[name] = error.error_code
    expect(refusals, {"write": constants.StatusCode.error_io,
                      "read_stb": constants.StatusCode.error_resource_locked}, "the locked device")
    scope.unlock()
    expect(other.query("ID?"), "ID ORN/KVX 920,V2.1", "the device once unlocked")
    other.close()

    # A refused command changes nothing and is read back from the event queue.
    scope.write("*CLS;data:source CH2")
    scope.write("data:source CH9")
    expect(scope.query("data:source?"), "CH2", "the source after a refused one")
    expect(scope.query("*ESR?"), "16", "the execution error bit")
    expect(scope.query("EVMSG?"), "241,\"Hardware missing; DATA:SOURCE: no CH9 on the kvx920\"",
           "the refusal from the event queue")
    scope.close()


def second_server(kvx):
    """A second gateway on the same address finds port 111 taken by the first server's
    portmapper, which takes no registration: it says that clients must be told its
    port, and serves all the same."""
    server = subprocess.Popen([kvx, "sim", "serve", "--listen", "127.0.0.1:0", "--socket-listen", "127.0.0.1:0",
                               "--vxi11"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = dict(server.stdout.readline().split() for _ in range(4))
        check("vxi11" in lines and "portmapper" not in lines, "the second server's lines: %r" % lines)
        note = server.stderr.readline()
        port = lines["vxi11"].rsplit(":", 1)[1]
        check("127.0.0.1:111" in note and "PROC_UNAVAIL" in note and note.rstrip().endswith("told port " + port),
              "the second server's note: %r" % note)
    finally:
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=PATIENCE)
    expect(status, 0, "the second server's exit status")


def main():
    kvx = sys.argv[1]
    server = subprocess.Popen([kvx, "--model", "kvx920", "--address", "5", "sim", "serve", "--listen",
                               "127.0.0.1:0", "--socket-listen", "127.0.0.1:0", "--vxi11"],
                              stdout=subprocess.PIPE, text=True)
    try:
        lines = dict(server.stdout.readline().split() for _ in range(5))
        expect(lines.get("portmapper"), "127.0.0.1:111", "the portmapper's line")
        manager = pyvisa.ResourceManager("@py")
        run(manager)
        manager.close()
        second_server(kvx)
    finally:
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=PATIENCE)
    expect(status, 0, "the server's exit status")
    print("vxi11 client: all checks passed")


if __name__ == "__main__":
    main()
