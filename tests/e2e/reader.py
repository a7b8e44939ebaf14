#!/usr/bin/python3
"""A screen reader's side of the text box, over AT-SPI as Orca sees it: keeps a copy of the
text from the text-changed events alone and checks it, the caret and the selection against
what the box answers, after each of the keys a blind user presses (sent with xdotool, or wtype under Wayland).

    reader.py MODEL_OUT SYNC_DIR NEXT_FILE

prints one line per step and exits 1 at the first wrong answer. After the keys it writes
its copy to MODEL_OUT, creates SYNC_DIR/keys-done and waits for SYNC_DIR/opened: by then
NEXT_FILE (UTF-8, or UTF-16LE with its mark; CR LF) was opened: the open, a whole text
replaced, is told as the start of the new text (bounded) and the caret, and the box then
answers the whole file's text.
"""
import os
import subprocess
import sys
import time

import gi
import pyatspi
from gi.repository import GLib

# The keys go through the backend the scenario runs on (see lib.sh).
WAYLAND = os.environ.get("FELM_E2E_BACKEND") == "wayland"
SEND_INPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "send_input.sh")

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

context = GLib.MainContext.default()
# libatspi waits 0.8 s for an answer; the whole 1 MB text from the sanitizer build on a busy
# machine can take longer, which is no fault of what is answered.
Atspi.set_timeout(10000, 15000)


def pump(seconds):
    """Dispatches the events that arrive for SECONDS, and then until none came for 0.3 s."""
    deadline = time.time() + seconds
    quiet_since = time.time()
    while True:
        if context.iteration(False):
            quiet_since = time.time()
            continue
        now = time.time()
        if now >= deadline and now - quiet_since >= 0.3:
            return
        time.sleep(0.01)


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def find_box():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        found = pyatspi.findDescendant(
            app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT and
            a.getState().contains(pyatspi.STATE_MULTI_LINE))
        if found is not None:
            return found
    return None


class Reader:
    def __init__(self, box):
        self.box = box
        self.text = box.queryText()
        self.copy = self.text.getText(0, -1)
        self.caret = self.text.caretOffset
        self.selection_events = 0
        self.longest_insert = 0
        self.caret_events = 0
        self.faults = []
        pyatspi.Registry.registerEventListener(
            self.on_event, "object:text-changed", "object:text-caret-moved",
            "object:text-selection-changed")

    def on_event(self, event):
        if event.source != self.box:
            return
        kind = event.type
        if kind.startswith("object:text-changed:insert"):
            at, text = event.detail1, event.any_data
            if at > len(self.copy):
                self.faults.append(f"insert at {at} beyond {len(self.copy)}")
                return
            self.copy = self.copy[:at] + text + self.copy[at:]
            self.longest_insert = max(self.longest_insert, len(text))
        elif kind.startswith("object:text-changed:delete"):
            at, text = event.detail1, event.any_data
            if self.copy[at:at + len(text)] != text:
                self.faults.append(f"delete of {text!r} at {at}, where the copy has "
                                   f"{self.copy[at:at + len(text)]!r}")
                return
            self.copy = self.copy[:at] + self.copy[at + len(text):]
        elif kind.startswith("object:text-caret-moved"):
            self.caret = event.detail1
            self.caret_events += 1
        elif kind.startswith("object:text-selection-changed"):
            self.selection_events += 1

    def keys(self, *keys):
        for key in keys:
            if WAYLAND:
                subprocess.run([SEND_INPUT, "key", key], check=True)
            else:
                subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
        pump(0.5)

    def type(self, text):
        if WAYLAND:
            subprocess.run([SEND_INPUT, "type", text], check=True)
        else:
            subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
        pump(0.5)

    def check(self, step):
        if self.faults:
            fail(f"{step}: {self.faults[0]}")
        count = self.text.characterCount
        told = self.text.getText(0, -1)
        if len(told) != count:
            fail(f"{step}: getText gives {len(told)} characters, characterCount {count}")
        if told != self.copy:
            at = next((i for i, (a, b) in enumerate(zip(told, self.copy)) if a != b),
                      min(len(told), len(self.copy)))
            fail(f"{step}: the copy kept from events differs from getText at {at}: "
                 f"{self.copy[at:at + 20]!r} against {told[at:at + 20]!r}")
        if self.caret != self.text.caretOffset:
            fail(f"{step}: the last caret event said {self.caret}, "
                 f"caretOffset is {self.text.caretOffset}")
        print(f"ok {step}: {count} characters, caret {self.caret}", flush=True)

    def line(self):
        text, start, end = self.text.getTextAtOffset(self.text.caretOffset,
                                                     pyatspi.TEXT_BOUNDARY_LINE_START)
        return text, start, end


def main():
    model_out, sync_dir, next_file = sys.argv[1:4]
    box = None
    deadline = time.time() + 30
    while box is None and time.time() < deadline:
        box = find_box()
        if box is None:
            time.sleep(0.2)
    if box is None:
        fail("no multi-line text box on the accessibility bus")
    reader = Reader(box)
    reader.check("the file as opened")

    # Down through the wrapped paragraph: each line is the row on screen.
    reader.keys("ctrl+Home")
    paragraph_end = reader.copy.index("\n")
    rows = []
    for _ in range(3):
        text, start, end = reader.line()
        rows.append((start, end))
        if not (start <= reader.caret <= end) or end - start >= paragraph_end:
            fail(f"the line at {reader.caret} is [{start}, {end}), not a row of the "
                 f"{paragraph_end}-character paragraph")
        reader.keys("Down")
    if len(set(rows)) != 3:
        fail(f"Down gave the same line again: {rows}")
    print(f"ok rows {rows}", flush=True)
    box_extents = [reader.text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS)
                   for i in range(rows[1][0], rows[1][0] + 3)]
    if len({x for x, _, _, _ in box_extents}) != 3 or any(w <= 0 for _, _, w, _ in box_extents):
        fail(f"characters share a box: {box_extents}")
    print(f"ok character extents {box_extents}", flush=True)
    reader.check("Down")

    reader.type("abc")
    reader.check("typing")
    reader.keys("BackSpace")
    reader.check("Backspace")
    reader.keys("Delete")
    reader.check("Delete")
    reader.keys("shift+Right", "shift+Right", "shift+Right")
    reader.type("X")
    reader.check("a selection typed over")
    reader.keys("shift+Right", "shift+Right", "ctrl+x")
    reader.check("cut")
    reader.keys("ctrl+v", "ctrl+v")
    reader.check("paste")
    reader.keys("ctrl+z")
    reader.check("undo")
    reader.keys("Return")
    reader.check("Enter")
    before = reader.selection_events
    reader.keys("shift+Right")
    reader.keys("Left")
    if reader.selection_events < before + 2 or reader.text.getNSelections() != 0:
        fail("a selection made and cleared was not told twice")
    reader.check("a selection cleared")
    reader.keys("Next", "Next", "Next")
    reader.check("PageDown")
    reader.keys("ctrl+End")
    if reader.caret != reader.text.characterCount:
        fail(f"Ctrl+End: caret {reader.caret} of {reader.text.characterCount}")
    reader.check("Ctrl+End")
    reader.type("end")
    reader.check("typing at the end of 1 MB")
    reader.longest_insert = 0
    carets_before_open = reader.caret_events
    with open(model_out, "w", encoding="utf-8") as out:
        out.write(reader.copy)
    open(os.path.join(sync_dir, "keys-done"), "w").close()
    deadline = time.time() + 90
    while not os.path.exists(os.path.join(sync_dir, "opened")):
        if time.time() > deadline:
            fail("the next file was never opened")
        pump(0.1)
    with open(next_file, "rb") as opened:
        raw = opened.read()
    # A file with the mark of UTF-16LE is told as its characters, the mark one of them.
    encoding = "utf-16-le" if raw.startswith(b"\xff\xfe") else "utf-8"
    expected = raw.decode(encoding).replace("\r\n", "\n")
    # A whole text replaced is told as one bounded change, its start, and the caret after
    # it: the copy then starts as the file does, and a reader re-reads the rest.
    deadline = time.time() + 30  # the load ends after the dialog has gone
    while (reader.caret_events == carets_before_open or
           reader.text.characterCount != len(expected)) and \
            not reader.faults and time.time() < deadline:
        pump(0.2)
    if reader.faults:
        fail(f"Open: {reader.faults[0]}")
    if reader.caret_events == carets_before_open:
        fail("after Open, no caret was told")
    told = reader.copy[:reader.longest_insert]
    if not 0 < reader.longest_insert <= 16384 or not expected.startswith(told):
        fail(f"after Open, the text told ({reader.longest_insert} characters) is not the "
             "start of the opened file's, bounded")
    reader.copy = reader.text.getText(0, -1)
    if reader.copy != expected:
        fail("after Open, the box's text is not the opened file's text")
    reader.check("Open of a file in UTF-16")


if __name__ == "__main__":
    main()
