#!/usr/bin/env python3
"""A stand-in for `adb` and for the Android device behind it.

Run as `adb` it answers the client commands the program issues. Everything after `shell` or
`exec-out` is joined with spaces and run by a real /bin/sh, as a device does, with this same
script standing in for the device's own commands (getprop, wm, dumpsys, input, am, pm, ...), so
quoting is checked as a device would parse it.

State lives under $FAKE_ADB_ROOT:
  devices            the device list: lines "serial state [model:Name]"
  log                every adb argv, one JSON list a line
  connectable        addresses `adb connect` accepts (one a line)
  dev/<serial>/      one device: props.json (answers), input.log, typed, clipboard, packages,
                     screen.raw, gzip ("broken"), screenrecord.json, logcat, logcat.json,
                     install ("fail"), screen.png (`screencap -p`), window_dump.xml (what
                     `uiautomator dump` writes), uiautomator ("no-tty": the fast dump prints
                     nothing; "fail": every dump fails; "hang": a dump never answers, and the
                     adb client's pid goes to $FAKE_ADB_ROOT/hanging), fs/ (the device's file system: ls, cat,
                     rm, mv, stat, wc, pull and push work below it)
  props.json "toolset": "busybox-lean" answers as a busybox built without the stat applet and
                     without `ls -F`/`-p`; anything else as toybox (every form the program sends)
  props.json "transfer_hang": a pull of that device path, or a push of that local file, writes
                     part of the file, adds its pid as a line to $FAKE_ADB_ROOT/hanging and then
                     never ends (a device that stopped answering) until it is killed
  devices_hang       while this file exists, `adb devices` never answers (a stuck adb server);
                     its pid goes to $FAKE_ADB_ROOT/hanging
  props.json "stall": {"<command>": ms}: that device command ("wm size", "dumpsys display", ...,
                     or a file command by its name alone: "ls") answers only after ms (a device
                     that is slow or stuck)
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import zlib

ROOT = os.environ.get("FAKE_ADB_ROOT", "")
HERE = os.path.dirname(os.path.realpath(__file__))


def path(*parts):
    return os.path.join(ROOT, *parts)


def append(name, text):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    try:
        os.write(fd, text.encode("utf-8", "surrogateescape"))
    finally:
        os.close(fd)


def read(name, default=""):
    try:
        with open(name, "r", encoding="utf-8", errors="surrogateescape") as f:
            return f.read()
    except OSError:
        return default


def read_json(name, default):
    try:
        with open(name, "r", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def devices():
    rows = []
    for line in read(path("devices")).splitlines():
        tokens = line.split()
        if len(tokens) >= 2:
            rows.append(tokens)
    return rows


# ---- device side


def dev_dir():
    return path("dev", os.environ.get("FAKE_SERIAL", ""))


def props():
    return read_json(os.path.join(dev_dir(), "props.json"), {})


def out(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def device_path(remote, serial=None):
    """Where a device path lives in the fake's folder (dev/<serial>/fs)."""
    base = path("dev", serial, "fs") if serial else os.path.join(dev_dir(), "fs")
    return base + "/" + remote.lstrip("/")


def packages():
    return [p for p in read(os.path.join(dev_dir(), "packages")).split() if p]


# What a busybox built lean lacks: an applet (None) or options of one.
LEAN_BUSYBOX_LACKS = {"stat": None, "ls": "Fp"}


def device_command(name, args):
    d = dev_dir()
    p = props()
    if name == "getprop":
        out(p.get("getprop " + " ".join(args), "") + "\n")
        return 0
    if name in ("wm", "dumpsys", "ip", "ps"):
        key = " ".join([name] + args)
        stall = p.get("stall", {}).get(key, 0)
        until = time.monotonic() + stall / 1000.0
        while time.monotonic() < until and adb_alive():
            time.sleep(0.05)
        if key not in p:
            return 1
        out(p[key])
        return 0
    if name == "pidof":
        ids = p.get("pidof", {}).get(args[0] if args else "", "")
        if not ids:
            return 1
        out(ids + "\n")
        return 0
    if name == "input":
        delay = p.get("input_delay_ms", 0)
        if delay:
            time.sleep(random.uniform(0, delay) / 1000.0)
        append(os.path.join(d, "input.log"), json.dumps(args) + "\n")
        if args[:1] == ["text"] and len(args) == 2:
            append(os.path.join(d, "typed"), args[1].replace("%s", " "))
        return 0
    if name == "settings" or name == "monkey" or name == "reboot":
        append(os.path.join(d, "commands.log"), json.dumps([name] + args) + "\n")
        return 0
    if name == "am":
        append(os.path.join(d, "commands.log"), json.dumps([name] + args) + "\n")
        if args[:1] == ["broadcast"] and "ca.zgrs.clipper/.ClipperReceiver" in args:
            if "ca.zgrs.clipper" not in packages():
                out("Broadcasting: Intent { act=clipper }\nBroadcast completed: result=0\n")
                return 0
            if "clipper.get" in args:
                text = read(os.path.join(d, "clipboard"))
                if text:
                    out('Broadcasting: Intent { act=clipper.get }\nBroadcast completed: result=-1, data="%s"\n' % text)
                else:
                    out("Broadcasting: Intent { act=clipper.get }\nBroadcast completed: result=-1\n")
                return 0
            if "clipper.set" in args and "text" in args:
                i = args.index("text")
                with open(os.path.join(d, "clipboard"), "w", encoding="utf-8") as f:
                    f.write(args[i + 1] if i + 1 < len(args) else "")
                out("Broadcasting: Intent { act=clipper.set }\nBroadcast completed: result=-1\n")
                return 0
        if args[:2] == ["start", "-n"] and args[2:3] == ["ca.zgrs.clipper/.Main"]:
            if "ca.zgrs.clipper" not in packages():
                sys.stderr.write("Error: Activity class does not exist.\n")
                return 1
        out("Starting: Intent {}\n")
        return 0
    if name == "pm":
        if args[:2] == ["list", "packages"]:
            want = args[2] if len(args) > 2 else ""
            for pkg in packages():
                if want in pkg:
                    out("package:%s\n" % pkg)
            return 0
        return 1
    if name in LEAN_BUSYBOX_LACKS and p.get("toolset") == "busybox-lean":
        lacking = LEAN_BUSYBOX_LACKS[name]
        if lacking is None:
            sys.stderr.write("/system/bin/sh: %s: not found\n" % name)
            return 127
        for a in args:
            if a.startswith("-") and any(c in lacking for c in a[1:]):
                sys.stderr.write("%s: invalid option -- '%s'\nBusyBox v1.36.1 multi-call binary.\n"
                                 % (name, next(c for c in a[1:] if c in lacking)))
                return 1
    if name in ("ls", "cat", "rm", "stat", "mv", "wc"):
        stall = p.get("stall", {}).get(name, 0)
        until = time.monotonic() + stall / 1000.0
        while time.monotonic() < until and adb_alive():
            time.sleep(0.05)
        mapped = [device_path(a) if a.startswith("/") else a for a in args]
        os.execv("/bin/" + name, [name] + mapped)
    if name == "uiautomator":
        mode = read(os.path.join(d, "uiautomator")).strip()
        if args[:1] != ["dump"] or mode == "fail":
            sys.stderr.write("ERROR: could not get idle state.\n")
            return 1
        if mode == "hang":
            append(path("hanging"), "%s\n" % os.environ.get("FAKE_ADB_PID", ""))
            while adb_alive():
                time.sleep(0.05)
            return 1
        target = args[1] if len(args) > 1 else "/sdcard/window_dump.xml"
        xml = read(os.path.join(d, "window_dump.xml"))
        if target == "/dev/tty":
            if mode != "no-tty":
                out(xml + "UI hierchary dumped to: /dev/tty\n")
            return 0
        local = device_path(target)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "w", encoding="utf-8") as f:
            f.write(xml)
        out("UI hierchary dumped to: %s\n" % target)
        return 0
    if name == "screencap":
        try:
            with open(os.path.join(d, "screen.png" if "-p" in args else "screen.raw"), "rb") as f:
                data = f.read()
        except OSError:
            return 1
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return 0
    if name == "toybox":
        data = sys.stdin.buffer.read()
        if read(os.path.join(d, "gzip")).strip() == "broken":
            sys.stdout.buffer.write(b"\x1f\x8bnot really gzip" + data[:64])
        else:
            c = zlib.compressobj(1, zlib.DEFLATED, 31)
            sys.stdout.buffer.write(c.compress(data) + c.flush())
        sys.stdout.buffer.flush()
        return 0
    if name == "screenrecord":
        return screenrecord(args)
    sys.stderr.write("%s: not found\n" % name)
    return 127


def access_units(data):
    """Splits an Annex B stream at its access unit delimiters."""
    units, start, i, n = [], 0, 0, len(data)
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0 or j + 3 >= n:
            break
        if data[j + 3] & 0x1F == 9:
            s = j - 1 if j > 0 and data[j - 1] == 0 else j
            if s > start:
                units.append(data[start:s])
            start = s
        i = j + 3
    units.append(data[start:])
    return [u for u in units if u]


def screenrecord(args):
    d = dev_dir()
    conf = read_json(os.path.join(d, "screenrecord.json"), {})
    size = ""
    if "--size" in args:
        size = args[args.index("--size") + 1]
    append(os.path.join(d, "screenrecord.log"), json.dumps(args) + "\n")
    files = conf.get("files", {})
    if size not in files:
        return 1  # the encoder refuses this size
    with open(files[size], "rb") as f:
        units = access_units(f.read())
    fps = conf.get("fps", 30)
    limit = conf.get("frames", len(units))
    sent = 0
    serial = os.path.basename(d)
    for unit in units[:limit]:
        if not adb_alive() or not listed(serial):
            return 0
        sys.stdout.buffer.write(unit)
        sys.stdout.buffer.flush()
        sent += 1
        append(os.path.join(d, "frames_sent_at"), "%.6f\n" % time.monotonic())
        append(os.path.join(d, "frames_sent"), "x")
        if fps:
            time.sleep(1.0 / fps)
    if conf.get("after") == "exit":
        return 0
    while adb_alive() and listed(serial):  # a still screen: nothing more until the recorder is stopped
        time.sleep(0.2)
    return 0


def listed(serial):
    """A device taken out of the list (unplugged) ends what it was streaming."""
    return any(row[0] == serial for row in devices())


def adb_alive():
    """A device ends what an adb client started once that client is gone; so does this fake."""
    try:
        os.kill(int(os.environ.get("FAKE_ADB_PID", "0")), 0)
        return True
    except (OSError, ValueError):
        return False


# ---- client side


LEVELS = "VDIWEF"


def logcat(serial, args):
    d = path("dev", serial)
    if "-c" in args:
        with open(os.path.join(d, "logcat"), "w"):
            pass
        append(os.path.join(d, "commands.log"), json.dumps(["logcat", "-c"]) + "\n")
        return 0
    level = "V"
    for a in args:
        if a.startswith("*:"):
            level = a[2:]
    floor = LEVELS.find(level) if level in LEVELS else 0

    def keep(line):
        parts = line.split(None, 5)
        return len(parts) < 5 or parts[4] not in LEVELS or LEVELS.find(parts[4]) >= floor

    tail = 500
    if "-T" in args:
        tail = int(args[args.index("-T") + 1])
    lines = [l for l in read(os.path.join(d, "logcat")).splitlines() if keep(l)]
    for l in lines[-tail:]:
        sys.stdout.write(l + "\n")
    sys.stdout.flush()
    conf = read_json(os.path.join(d, "logcat.json"), {})
    rate = conf.get("rate", 0)
    n = 0
    while True:
        if not rate:
            time.sleep(3600)
            continue
        batch = max(1, rate // 50)
        chunk = []
        for _ in range(batch):
            n += 1
            lvl = LEVELS[n % 5]
            if LEVELS.find(lvl) >= floor:
                # Lines are numbered by the clock (microseconds), so every stream agrees.
                chunk.append("05-14 10:21:07.%03d  %d  %d %s Flood: line %d\n"
                             % (n % 1000, 4000 + n % 3, 4100, lvl, int(time.monotonic() * 1e6)))
        sys.stdout.write("".join(chunk))
        sys.stdout.flush()
        time.sleep(batch / float(rate))


def hang_if_asked(serial, key, destination):
    """Writes a partial copy to `destination` and hangs when `key` is the path to hang on."""
    hang = read_json(os.path.join(path("dev", serial), "props.json"), {}).get("transfer_hang", "")
    if not hang or key != hang:
        return
    with open(destination, "wb") as f:
        f.write(b"partial")
    append(path("hanging"), "%d\n" % os.getpid())
    while True:
        time.sleep(1)


def run_on_device(serial, line, binary):
    env = dict(os.environ)
    env["FAKE_SERIAL"] = serial
    env["FAKE_ADB_PID"] = str(os.getpid())
    env["PATH"] = os.path.join(HERE, "device_bin") + ":/usr/bin:/bin"
    proc = subprocess.run(["/bin/sh", "-c", line], env=env)
    return proc.returncode


def main():
    name = os.path.basename(sys.argv[0])
    if name not in ("adb", "fake_adb.py"):
        return device_command(name, sys.argv[1:])
    args = sys.argv[1:]
    append(path("log"), json.dumps(args) + "\n")
    if args[:1] == ["devices"]:
        if os.path.exists(path("devices_hang")):
            append(path("hanging"), "%d\n" % os.getpid())
        while os.path.exists(path("devices_hang")):
            time.sleep(0.1)
        out("List of devices attached\n")
        for row in devices():
            extra = " ".join(row[2:])
            out("%s\t%s %s\n" % (row[0], row[1], extra) if "-l" in args else "%s\t%s\n" % (row[0], row[1]))
        out("\n")
        return 0
    if args[:1] == ["connect"] and len(args) == 2:
        address = args[1]
        if address in read(path("connectable")).split():
            append(path("devices"), "%s device model:Wifi_Phone\n" % address)
            os.makedirs(path("dev", address), exist_ok=True)
            out("connected to %s\n" % address)
        else:
            out("failed to connect to %s\n" % address)
        return 0
    if args[:1] != ["-s"] or len(args) < 3:
        sys.stderr.write("adb: usage\n")
        return 1
    serial, rest = args[1], args[2:]
    state = {row[0]: row[1] for row in devices()}.get(serial)
    if state is None:
        sys.stderr.write("error: device '%s' not found\n" % serial)
        return 1
    if state != "device":
        sys.stderr.write("error: device %s\n" % state)
        return 1
    cmd = rest[0]
    if cmd in ("shell", "exec-out"):
        return run_on_device(serial, " ".join(rest[1:]), cmd == "exec-out")
    if cmd == "logcat":
        return logcat(serial, rest[1:])
    if cmd == "pull" and len(rest) == 3:
        source = device_path(rest[1], serial)
        if not os.path.isfile(source):
            sys.stderr.write("adb: error: remote object '%s' does not exist\n" % rest[1])
            return 1
        delay = read_json(os.path.join(path("dev", serial), "props.json"), {}).get("transfer_delay_ms", 0)
        if delay:
            time.sleep(delay / 1000.0)
        hang_if_asked(serial, rest[1], rest[2])
        shutil.copyfile(source, rest[2])
        out("%s: 1 file pulled.\n" % rest[1])
        return 0
    if cmd == "push" and len(rest) == 3:
        target = device_path(rest[2], serial)
        if os.path.isdir(target):
            target = os.path.join(target, os.path.basename(rest[1]))
        if not os.path.isfile(rest[1]) or not os.path.isdir(os.path.dirname(target)):
            sys.stderr.write("adb: error: failed to copy '%s' to '%s'\n" % (rest[1], rest[2]))
            return 1
        hang_if_asked(serial, rest[1], target)
        shutil.copyfile(rest[1], target)
        out("%s: 1 file pushed.\n" % rest[1])
        return 0
    if cmd == "reboot":
        append(path("dev", serial, "commands.log"), json.dumps(["reboot"]) + "\n")
        return 0
    if cmd == "install":
        apk = rest[-1]
        if not os.path.isfile(apk) or read(path("dev", serial, "install")).strip() == "fail":
            out("Performing Streamed Install\nadb: failed to install %s: Failure [INSTALL_FAILED_INVALID_APK]\n" % apk)
            return 1
        if os.path.basename(apk) == "clipper.apk":
            append(path("dev", serial, "packages"), "ca.zgrs.clipper\n")
        out("Performing Streamed Install\nSuccess\n")
        return 0
    sys.stderr.write("adb: unknown command %s\n" % cmd)
    return 1


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
