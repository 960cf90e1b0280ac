#!/usr/bin/python3
"""pySerial's RFC 2217 client (Debian python3-serial) against kl550r-sim.

Starts the simulator on free loopback ports, opens both modems' ports with pySerial and checks
that RTS on brings CTS on no earlier than the keying delay, and that data crosses the radio link
both ways. Exits 77 (skipped) when pySerial is not installed.

    pyserial_sim_test.py PATH_TO_KL550R_SIM
"""

import os
import re
import select
import signal
import subprocess
import sys
import time

SKIP = 77
KEYING_DELAY_S = 0.1
DEADLINE_S = 10.0

try:
    import serial
except ImportError:
    print("SKIP: python3-serial is not installed for /usr/bin/python3")
    sys.exit(SKIP)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_urls(simulator):
    """The two URLs the simulator prints once its ports listen."""
    urls = {}
    deadline = time.monotonic() + DEADLINE_S
    buffered = b""
    while len(urls) < 2:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([simulator.stdout], [], [], left)[0]:
            fail("the simulator printed no URLs")
        chunk = os.read(simulator.stdout.fileno(), 4096)
        if not chunk:
            fail("the simulator ended early")
        buffered += chunk
        for name, url in re.findall(rb"^(COM-[AB]): (\S+)$", buffered, re.M):
            urls[name.decode()] = url.decode()
    return urls["COM-A"], urls["COM-B"]


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE_S
    while not condition():
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(0.001)


def read_exactly(port, count):
    received = b""
    deadline = time.monotonic() + DEADLINE_S
    while len(received) < count and time.monotonic() < deadline:
        received += port.read(count - len(received))
    return received


def open_port(url):
    # pySerial raises RTS and DTR on open unless told otherwise; the tool keeps RTS off until it
    # sends, and so does this test.
    port = serial.serial_for_url(url, baudrate=9600, timeout=1, do_not_open=True)
    port.rts = False
    port.dtr = False
    port.open()
    return port


def raise_rts_and_check_cts(port, name):
    if port.cts:
        fail(name + ": CTS on before RTS")
    started = time.monotonic()
    port.rts = True
    wait_until(lambda: port.cts, name + ": CTS after RTS on")
    elapsed = time.monotonic() - started
    if elapsed < KEYING_DELAY_S:
        fail("%s: CTS after %.3f s, before the keying delay of %.3f s"
             % (name, elapsed, KEYING_DELAY_S))


def send_across(sender, receiver, payload, direction):
    sender.write(payload)
    received = read_exactly(receiver, len(payload))
    if received != payload:
        fail("%s: sent %r, received %r" % (direction, payload, received))


def main():
    simulator = subprocess.Popen(
        [sys.argv[1], "--keying-delay", str(int(KEYING_DELAY_S * 1000)), "--air-rate", "9600"],
        stdout=subprocess.PIPE)
    try:
        url_a, url_b = read_urls(simulator)
        a = open_port(url_a)
        b = open_port(url_b)
        if not a.dsr or not b.dsr:
            fail("DSR is off on an attached modem")

        raise_rts_and_check_cts(a, "A")
        wait_until(lambda: b.cd, "B: carrier detect while A transmits")
        send_across(a, b, b"Hallo\r\xff\x00 Welt\n", "A to B")
        a.rts = False
        wait_until(lambda: not a.cts, "A: CTS off after RTS off")

        raise_rts_and_check_cts(b, "B")
        send_across(b, a, bytes(range(256)), "B to A")
        b.rts = False
        a.close()
        b.close()
    finally:
        simulator.send_signal(signal.SIGINT)
        try:
            code = simulator.wait(timeout=DEADLINE_S)
        except subprocess.TimeoutExpired:
            simulator.kill()
            fail("the simulator did not end on Ctrl-C")
    if code != 0:
        fail("the simulator ended with %d" % code)
    print("PASS")


if __name__ == "__main__":
    main()
