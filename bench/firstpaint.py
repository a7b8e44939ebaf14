#!/usr/bin/env python3
"""How soon a person sees a file they open in felm: from Enter in the open dialog until the
first rows of the text are on the screen, and until the process is idle.

Runs felm on a private Xvfb display with openbox and a fresh $HOME, opens each file through
"Файл" → "Открыть", then presses Enter through XTest and watches a patch of the screen where
the first rows of the text appear (left of where the dialog stands) until its pixels
change: text, or the marks of bytes that are no text. The screen is read straight from the
X server (XGetImage, well under a millisecond a look), so the first-paint time is good to
about a millisecond; the idle time comes from the process's CPU time in /proc, good to the
kernel's 10 ms ticks.

    bench/firstpaint.py [--felm build/felm] [--reps 5] FILE...

Needs xvfb, openbox and xdotool, which ./test installs.
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """The X server seen through Xlib and XTest: screen patches and key presses."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self.x11.XDefaultRootWindow(self.d)

    def patch(self, x, y, w, h):
        """The patch's pixels, four bytes each."""
        img = self.x11.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            raise RuntimeError("XGetImage failed")
        i = img.contents
        if i.bits_per_pixel != 32:
            raise RuntimeError("expects a 24-bit screen")
        data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
        self.x11.XFree(ctypes.c_void_p(i.data))
        self.x11.XFree(img)
        return [data[row * i.bytes_per_line:row * i.bytes_per_line + 4 * w] for row in range(h)]

    @staticmethod
    def changed(before, after):
        """How many pixels differ: text in black and the grey marks of bytes that are no
        text alike (a caret blink alone changes fewer than the threshold below)."""
        return sum(1 for a, b in zip(before, after) if a != b  # most rows stay: skipped whole
                   for p in range(0, len(a), 4) if a[p:p + 3] != b[p:p + 3])

    def press(self, keysym):
        code = self.x11.XKeysymToKeycode(self.d, self.x11.XStringToKeysym(keysym.encode()))
        self.xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x11.XFlush(self.d)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        rest = f.read().rsplit(")", 1)[1].split()
    return int(rest[11]) + int(rest[12])


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def wait_idle(pid, t_from, quiet=0.5, timeout=120):
    """When the CPU time last changed, once it has stood still for `quiet` seconds."""
    last, t_change = cpu_ticks(pid), t_from
    while True:
        time.sleep(0.005)
        t = time.monotonic()
        c = cpu_ticks(pid)
        if c != last:
            last, t_change = c, t
        elif t - t_change >= quiet:
            return t_change
        if t - t_from > timeout:
            raise RuntimeError("not idle")


def xdo(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                          timeout=30).stdout


def windows(env, pid):
    return [int(w) for w in xdo(env, "search", "--onlyvisible", "--pid", str(pid)).split()]


def wait_for(what, timeout=20):
    t0 = time.monotonic()
    while time.monotonic() - t0 < timeout:
        got = what()
        if got:
            return got
        time.sleep(0.01)
    raise RuntimeError("timed out")


def one_run(felm, path, display, screen):
    home = tempfile.mkdtemp(prefix="felm-firstpaint.")
    env = dict(os.environ, DISPLAY=display, HOME=home, LC_ALL="C.UTF-8",
               XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=f"{home}/.cache")
    env.pop("QT_QPA_PLATFORM", None)
    proc = subprocess.Popen([felm], env=env, cwd=home, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main = wait_for(lambda: windows(env, proc.pid))[0]
        wait_idle(proc.pid, time.monotonic())
        xdo(env, "windowsize", str(main), "1024", "700")
        xdo(env, "windowmove", str(main), "0", "0")
        xdo(env, "windowactivate", "--sync", str(main))
        wait_idle(proc.pid, time.monotonic())
        for key in ("alt", "Down", "Down", "Down", "Return"):
            xdo(env, "key", key)
            time.sleep(0.03)
        wait_for(lambda: [w for w in windows(env, proc.pid) if w != main])
        wait_idle(proc.pid, time.monotonic())
        xdo(env, "type", "--delay", "5", "--", path)
        wait_idle(proc.pid, time.monotonic())
        geometry = dict(line.strip().split("=") for line in
                        xdo(env, "getwindowgeometry", "--shell", str(main)).split())
        # Left of where the dialog stands, below the menu: where the first rows are drawn.
        px, py = int(geometry["X"]) + 6, int(geometry["Y"]) + 40
        before = screen.patch(px, py, 60, 60)
        t0 = time.monotonic()
        screen.press("Return")
        while screen.changed(before, screen.patch(px, py, 60, 60)) <= 20:
            if time.monotonic() - t0 > 60:
                raise RuntimeError("the text never showed")
        t_paint = time.monotonic()
        t_idle = wait_idle(proc.pid, t0)
        return (t_paint - t0) * 1000, max(t_idle - t0, t_paint - t0) * 1000, peak_mb(proc.pid)
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--felm", default=os.path.join(os.path.dirname(__file__), "..",
                                                       "build", "felm"))
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    display = ":%d" % (300 + os.getpid() % 300)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wm = None
    try:
        screen = wait_for(lambda: _try(Screen, display))
        wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        print("| file | first screen ms | idle ms | peak MB |")
        print("|---|---|---|---|")
        for path in args.files:
            runs = [one_run(os.path.abspath(args.felm), os.path.abspath(path), display, screen)
                    for _ in range(args.reps)]
            paint, idle, peak = (statistics.median(r[k] for r in runs) for k in range(3))
            spread = ", ".join("%.0f/%.0f" % (r[0], r[1]) for r in runs)
            print(f"| {os.path.basename(path)} | {paint:.0f} | {idle:.0f} | {peak:.0f} |"
                  f" <!-- runs {spread} -->")
            sys.stdout.flush()
    finally:
        if wm:
            wm.kill()
        xvfb.kill()


def _try(make, *args):
    try:
        return make(*args)
    except RuntimeError:
        return None


if __name__ == "__main__":
    main()
