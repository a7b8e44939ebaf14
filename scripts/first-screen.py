#!/usr/bin/python3
"""Time from Enter in the Open dialog until the file's first rows show, as a person sees
them: the moment the left strip of the text area (beside the dialog, which stays in the
middle of the window) first changes, read straight from the X server the way the peer
benchmarks' typeprobe.py reads it. An empty file never changes the strip, so a change is
the text. Uses ../shared/tools/peerbench (or $PEERBENCH) and Debian's python3-numpy:

    /usr/bin/python3 scripts/first-screen.py --name felm --cmd build-bench/felm \
        --open-seq "key:alt;key:Down;key:Down;key:Down;key:Return;newwin;idle" --file F...
    /usr/bin/python3 scripts/first-screen.py --name gvim \
        --cmd "gvim -f -n -u NONE -U NONE -N -i NONE" --open-seq "key:Escape;type::e " --file F...
"""
import json, os, sys, tempfile, time, statistics
import numpy as np
PB = os.environ.get("PEERBENCH", os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../shared/tools/peerbench"))
sys.path.insert(0, PB)
import edbench  # noqa
from typeprobe import Screen  # noqa


def main():
    p = edbench.argparse.ArgumentParser()
    p.add_argument("--name", required=True)
    p.add_argument("--cmd", required=True)
    p.add_argument("--file", action="append", required=True)
    p.add_argument("--open-seq", default="key:ctrl+o;newwin;idle")
    p.add_argument("--reps", type=int, default=3)
    p.add_argument("--strip", default="8,60,60,600")  # x0,x1,y0,y1 on the screen
    p.add_argument("--out", default=tempfile.gettempdir() + "/first-screen")
    a = p.parse_args()
    a.confirm_key, a.seed_home, a.gsettings_backend, a.run_as, a.timeout = "Return", None, "memory", "nobody", 60.0
    a.title_check, a.insert_seq, a.line_file = False, "", []
    a.quiet = 0.3
    a.start_timeout, a.type_delay, a.geometry, a.screen, a.wm = 60.0, 12, "1024x700", "1280x800x24", "openbox"
    a.win_class, a.dbus, a.no_blink, a.lang, a.env, a.debug_shots = None, False, True, "C.UTF-8", [], False
    x0, x1, y0, y1 = (int(v) for v in a.strip.split(","))
    os.makedirs(a.out, exist_ok=True)
    a.workdir = tempfile.mkdtemp(prefix="firstscreen_")
    with edbench.Session(a) as sess:
        scr = Screen(sess.display)
        for path in a.file:
            times = []
            for rep in range(a.reps):
                home = tempfile.mkdtemp(dir=a.workdir)
                ed = edbench.Editor(a, sess, home)
                ed.tag = f"{a.name}_{os.path.basename(path)}_{rep}"
                ed.log = home + ".log"
                try:
                    edbench.precache(path)
                    ed.start()
                    ed._known = ed.x.visible_windows(ed.pid)
                    ed.focus(ed.win)
                    ed.steps(a.open_seq)
                    ed.x.xdo("type", "--delay", "12", "--", path[0])
                    edbench.wait_idle(ed.pid, 0.3, 30, edbench.now())
                    ed.x.xdo("type", "--delay", "12", "--", path[1:])
                    edbench.wait_idle(ed.pid, 0.3, 30, edbench.now())
                    before = scr.grab(1024, 740)[y0:y1, x0:x1]
                    t0 = time.monotonic()
                    ed.x.xdo("key", "Return")
                    while True:
                        now = scr.grab(1024, 740)[y0:y1, x0:x1]
                        t = time.monotonic()
                        if np.count_nonzero(now != before) >= 20:
                            times.append((t - t0) * 1000)
                            break
                        if t - t0 > 30:
                            times.append(float("inf"))
                            break
                    edbench.wait_idle(ed.pid, 0.3, 30, edbench.now())
                    sess.x.screenshot(os.path.join(a.out, ed.tag + ".png"))
                finally:
                    ed.close()
            rec = {"editor": a.name, "file": os.path.basename(path),
                   "first_screen_ms": [round(v, 1) for v in times],
                   "median": round(statistics.median(times), 1)}
            print(json.dumps(rec), flush=True)


if __name__ == "__main__":
    main()
