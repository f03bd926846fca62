#!/usr/bin/env python3
"""Serves simulated devices to the Windows tests that run under Wine.

A Windows process under Wine can start a Linux program but can neither read its output nor
end it, so the tests ask this broker instead. It listens on 127.0.0.1 and writes its port
number to PORT_FILE. Each connection is one simulated device:

  client: one line, a JSON list of `mdrv simulate` options (Windows paths in them, such as
          C:\\users\\x\\state.dmdrv or Z:\\tmp\\log, are turned into Linux paths)
  broker: {"port": "COM5"} once the simulator is up on the pseudo-terminal that Wine's COM5
          leads to, or {"error": "..."}
  client: "status", "terminate" (SIGTERM), "kill" (SIGKILL) or "wait MS", one per line
  broker: {"running": bool, "exit": code or null, "crashed": bool, "stderr": "..."} for each

When the connection closes, for whatever reason, the simulator is killed and its COM port is
free again, so a test that dies leaves nothing behind.

Usage: sim-broker.py MDRV COM_DIR FIRST_COM LAST_COM WINEPREFIX PORT_FILE
"""
import ctypes
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

START_TIMEOUT_S = 10
# Tests that run side by side may want more devices than there are ports for a while.
CLAIM_TIMEOUT_S = 60
MAX_LINE = 64 * 1024
WINDOWS_PATH = re.compile(r"^([A-Za-z]):[\\/](.*)$")
PR_SET_PDEATHSIG = 1


def die_with_the_broker():
    """Runs in the child: the kernel kills it when the broker goes, however the broker ends."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Broker:
    def __init__(self, mdrv, com_dir, first, last, prefix):
        self.mdrv = mdrv
        self.com_dir = com_dir
        self.prefix = prefix
        self.free = list(range(first, last + 1))
        self.lock = threading.Lock()
        self.freed = threading.Condition(self.lock)
        self.devices = set()

    def claim(self):
        """The port free for longest, waiting a while for one; None when none came free."""
        with self.freed:
            if not self.freed.wait_for(lambda: self.free, CLAIM_TIMEOUT_S):
                return None
            return self.free.pop(0)

    def release(self, number):
        """The port goes to the back of the queue: it is taken again as late as possible, so
        that nothing still on its way to the simulator that has just ended meets the next."""
        with self.freed:
            self.free.append(number)
            self.freed.notify()

    def end_all(self):
        with self.lock:
            devices = list(self.devices)
        for device in devices:
            device.end()

    def linux_path(self, text):
        """A Windows path of the prefix as the Linux path it names; other text unchanged."""
        match = WINDOWS_PATH.match(text)
        if not match:
            return text
        drive = os.path.realpath(
            os.path.join(self.prefix, "dosdevices", match.group(1).lower() + ":"))
        return os.path.join(drive, match.group(2).replace("\\", "/"))


class Device:
    """One `mdrv simulate` on the slot of one COM port."""

    def __init__(self, broker, number, options):
        self.broker = broker
        self.number = number
        self.link = os.path.join(broker.com_dir, "com%d" % number)
        self.stderr = tempfile.TemporaryFile()
        if os.path.lexists(self.link):
            os.unlink(self.link)
        try:
            self.process = subprocess.Popen(
                [broker.mdrv, "simulate", "--link", self.link] + options,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.stderr,
                preexec_fn=die_with_the_broker)
        except OSError:
            self.stderr.close()
            raise
        with broker.lock:
            broker.devices.add(self)

    def wait_for_line(self):
        """True once the simulator printed its first line (the line is up)."""
        ready, _, _ = select.select([self.process.stdout], [], [], START_TIMEOUT_S)
        if not ready or not self.process.stdout.readline():
            return False
        # Whatever it prints later must not fill the pipe and stop it.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()
        return True

    def status(self):
        code = self.process.poll()
        self.stderr.seek(0)
        return {
            "running": code is None,
            "exit": None if code is None else max(code, 0),
            "crashed": code is not None and code < 0,
            "stderr": self.stderr.read().decode("utf-8", "replace"),
        }

    def wait(self, ms):
        try:
            self.process.wait(timeout=ms / 1000)
        except subprocess.TimeoutExpired:
            pass

    def end(self):
        with self.broker.lock:
            if self not in self.broker.devices:
                return
            self.broker.devices.discard(self)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if os.path.islink(self.link):
            os.unlink(self.link)
        self.stderr.close()
        self.broker.release(self.number)


def reply(connection, value):
    connection.sendall((json.dumps(value) + "\n").encode())


def serve(broker, connection):
    device = None
    try:
        reader = connection.makefile("rb")
        line = reader.readline(MAX_LINE)
        try:
            options = [broker.linux_path(str(o)) for o in json.loads(line)]
        except ValueError:
            reply(connection, {"error": "the first line must be a JSON list of options"})
            return
        number = broker.claim()
        if number is None:
            reply(connection, {"error": "every COM port of the broker stayed in use for %d s" % CLAIM_TIMEOUT_S})
            return
        try:
            device = Device(broker, number, options)
        except OSError as failure:
            broker.release(number)
            reply(connection, {"error": "the simulator cannot be started: %s" % failure})
            return
        if not device.wait_for_line():
            reply(connection, {"error": "the simulator did not start: " +
                               device.status()["stderr"]})
            return
        reply(connection, {"port": "COM%d" % number})
        for raw in reader:
            words = raw.decode().split()
            if not words:
                continue
            if words[0] == "terminate":
                device.process.send_signal(signal.SIGTERM)
            elif words[0] == "kill":
                device.process.kill()
            elif words[0] == "wait" and len(words) == 2:
                device.wait(int(words[1]))
            reply(connection, device.status())
    except OSError:
        pass
    finally:
        if device is not None:
            device.end()
        connection.close()


def main():
    if len(sys.argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    mdrv, com_dir, first, last, prefix, port_file = sys.argv[1:]
    broker = Broker(mdrv, com_dir, int(first), int(last), prefix)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(port_file + ".new", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(port_file + ".new", port_file)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=serve, args=(broker, connection), daemon=True).start()
    finally:
        broker.end_all()


if __name__ == "__main__":
    sys.exit(main())
