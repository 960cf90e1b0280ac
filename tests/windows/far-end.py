#!/usr/bin/python3
"""The far end of the Win32 window's keyboard test: a pySerial RFC 2217 client on the
simulator's other modem. It writes every byte that arrives over the radio to OUT_FILE, and on
each SIGUSR1 sends the next of its TEXTS (keying RTS, waiting for CTS, releasing RTS after).
   far-end.py URL OUT_FILE TEXT...
"""
import signal
import sys
import time

import serial

url, out_path, texts = sys.argv[1], sys.argv[2], [t.encode() for t in sys.argv[3:]]
requested = 0


def on_signal(_signum, _frame):
    global requested
    requested += 1


def wait_until(condition, what, seconds=10.0):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit("far-end: no " + what)
        time.sleep(0.01)


def quiet():
    """The other modem is off the air, and stays off for a moment."""
    if port.cd:
        return False
    time.sleep(0.3)
    return not port.cd


signal.signal(signal.SIGUSR1, on_signal)
port = serial.serial_for_url(url, baudrate=9600, timeout=0.05, do_not_open=True)
port.rts = False
port.open()
print("far-end: open", flush=True)
sent = 0
with open(out_path, "wb", buffering=0) as out:
    while True:
        data = port.read(256)
        if data:
            out.write(data)
        if sent < requested and sent < len(texts):
            # Half duplex: while the window's modem is on the air (DCD here), nothing arrives.
            wait_until(quiet, "end of the other side's transmission")
            port.rts = True
            wait_until(lambda: port.cts, "CTS after RTS on")
            port.write(texts[sent])
            port.flush()
            # The modem has taken the bytes once they left the line (9600 baud: ~1 ms each).
            time.sleep(0.05 + 0.002 * len(texts[sent]))
            port.rts = False
            sent += 1
            print("far-end: sent", sent, flush=True)
