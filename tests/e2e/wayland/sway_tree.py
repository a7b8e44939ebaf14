#!/usr/bin/python3
"""What the end-to-end tests ask of sway's window tree (swaymsg -t get_tree):

  named TITLE [PID]  the ids of the shown windows titled exactly TITLE (of process PID only,
                if given), one a line (status 1: none)
  focused       the id of the window with the keyboard focus (status 1: none)
  rect ID       "X Y W H": the window's content on the desktop, in logical pixels
  urgent ID     status 0 if the window asks for attention
  pid PID       status 0 if a window of process PID is shown
"""
import json
import subprocess
import sys


def views(node):
    if node.get("type") in ("con", "floating_con") and node.get("pid") is not None:
        yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)


def main():
    tree = json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_tree"], check=True,
                                     capture_output=True, text=True).stdout)
    what, arg = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else None)
    pid = int(sys.argv[3]) if len(sys.argv) > 3 else None
    shown = [v for v in views(tree) if v.get("visible")]
    if what == "named":
        ids = [v["id"] for v in shown if v.get("name") == arg and pid in (None, v["pid"])]
    elif what == "focused":
        ids = [v["id"] for v in views(tree) if v.get("focused")]
    elif what == "pid":
        ids = [v["id"] for v in shown if v["pid"] == int(arg)]
    elif what in ("rect", "urgent"):
        found = [v for v in views(tree) if v["id"] == int(arg)]
        if not found:
            return 1
        v = found[0]
        if what == "urgent":
            return 0 if v.get("urgent") else 1
        r, w = v["rect"], v["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])
        return 0
    else:
        print(f"sway_tree.py: unknown question {what}", file=sys.stderr)
        return 2
    for i in ids:
        print(i)
    return 0 if ids else 1


sys.exit(main())
