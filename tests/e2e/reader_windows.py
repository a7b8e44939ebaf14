#!/usr/bin/python3
"""A screen reader's side of windows opening, over AT-SPI; driven by windows_told.sh.

    reader_windows.py SYNC_DIR

creates SYNC_DIR/<step> when a step holds and exits 1 at the first that does not.
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

context = GLib.MainContext.default()
sync_dir = sys.argv[1]
APP = "felm"
events = []  # (time, type, source, detail1, any_data), of this program only


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def done(step):
    print("ok", step, flush=True)
    open(os.path.join(sync_dir, step), "w").close()


def pump_until(predicate, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        while context.iteration(False):
            pass
        found = predicate()
        if found:
            return found
        time.sleep(0.01)
    fail(f"no {what} within {seconds} s")


def on_event(event):
    try:
        if event.host_application.name != APP:
            return
    except Exception:
        return
    events.append((time.time(), event.type, event.source, event.detail1, event.any_data))


def named(window, role, name):
    return pyatspi.findDescendant(
        window, lambda a: a is not None and a.getRole() == role and a.name == name)


def window_titled(title):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP:
            for window in app:
                if window is not None and window.name == title and \
                        window.getState().contains(pyatspi.STATE_SHOWING):
                    return window
    return None


def check_find_window():
    # From the find window's appearance on, the box's first event is its focus.
    window = pump_until(lambda: window_titled("Поиск"), 20, "find window")
    box = pump_until(lambda: pyatspi.findDescendant(
        window, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT), 10, "search box")
    pump_until(lambda: any(e[2] == box and e[1].startswith("object:state-changed:focused")
                           and e[3] == 1 for e in events), 10, "focus event of the search box")
    told = [e[1] for e in events if e[2] == box]
    first = told[0]
    if not first.startswith("object:state-changed:focused"):
        fail(f"the search box told {told[:4]} before its focus")
    if window.getRole() != pyatspi.ROLE_DIALOG:
        fail(f"the find window is a {window.getRoleName()}")
    # Kept: the button takes no focus, and a reader presses it through its action.
    button = named(window, pyatspi.ROLE_PUSH_BUTTON, "Найти")
    if button is None or button.getState().contains(pyatspi.STATE_FOCUSABLE):
        fail("the find button is missing or takes the focus")
    actions = button.queryAction()
    if "Press" not in [actions.getName(i) for i in range(actions.nActions)]:
        fail("the find button has no press action")
    done("find")


def check_settings_window():
    window = pump_until(lambda: window_titled("Настройки"), 20, "settings window")
    if window.getRole() != pyatspi.ROLE_DIALOG:
        fail(f"the settings window is a {window.getRoleName()}")
    if window.description != "Данная форма находится в разработке":
        fail(f"the settings window is described as {window.description!r}")
    pump_until(lambda: any(e[2] == window and e[1].startswith("window:activate")
                           for e in events), 10, "activation of the settings window")
    done("settings")


def check_font_dialog():
    dialog = pump_until(lambda: window_titled("Шрифт"), 20, "font dialog")
    boxes = {}
    for label in ["Шрифт", "Начертание", "Размер", "Цвет"]:
        box = pump_until(lambda: named(dialog, pyatspi.ROLE_COMBO_BOX, label), 10,
                         f"box {label}")
        boxes[label] = box

    def value(box):
        if "Text" in pyatspi.listInterfaces(box):
            return box.queryText().getText(0, -1)
        entry = pyatspi.findDescendant(box, lambda a: a is not None and
                                       a.getRole() == pyatspi.ROLE_TEXT)
        return entry.queryText().getText(0, -1) if entry is not None else None

    values = {label: value(box) for label, box in boxes.items()}
    if values["Начертание"] != "Обычный" or values["Размер"] != "8" or \
            values["Цвет"] != "Чёрный" or not values["Шрифт"]:
        fail(f"the font dialog's boxes read {values}")
    face = boxes["Шрифт"]
    pump_until(lambda: face.getState().contains(pyatspi.STATE_FOCUSED), 10,
               "focus in the family box")
    done("font-read")
    before = len(events)
    inserted = pump_until(lambda: next((e for e in events[before:] if e[2] == face and
                                        e[1].startswith("object:text-changed:insert")), None),
                          10, "the new family told")
    now = value(face)
    if now == values["Шрифт"] or inserted[4] != now:
        fail(f"Down told {inserted[4]!r}; the family was {values['Шрифт']!r}, is {now!r}")
    done("font-changed")
    print(f"   values {values}, then {now!r}", flush=True)


def check_large_open():
    box = None
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP:
            box = pyatspi.findDescendant(app, lambda a: a is not None and
                                         a.getRole() == pyatspi.ROLE_TEXT and
                                         a.getState().contains(pyatspi.STATE_MULTI_LINE))
            if box is not None:
                break
    if box is None:
        fail("no text box")
    before = len(events)
    first_line = "Первая строка большого файла\n"
    first = pump_until(lambda: next((e for e in events[before:] if e[2] == box and
                                     e[1].startswith("object:text-changed")), None),
                       120, "event of the open")

    def line_heard():
        # As a reader does on the caret's event: asks for the line where it stands.
        if not any(e[2] == box and e[1].startswith("object:text-caret-moved")
                   for e in events[before:]):
            return None
        text = box.queryText()
        line = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
        return line if line[0] == first_line else None

    pump_until(line_heard, 60, "first line")
    heard = time.time() - first[0]
    told = [e for e in events[before:] if e[2] == box and e[1].startswith("object:text-changed")]
    print(f"   first line heard {heard:.2f} s after the open's first event; "
          f"{len(told)} text events, the longest {max(len(e[4]) for e in told)} characters",
          flush=True)
    if heard > 2:
        fail(f"the first line was heard {heard:.2f} s after the open began to be told")
    text = box.queryText()
    run, start, end = text.getAttributeRun(40, False)
    attributes = dict(a.split(":", 1) for a in run)
    if (start, end) != (0, text.characterCount) or \
            not {"family-name", "size", "fg-color"} <= set(attributes):
        fail(f"attributes at 40: {attributes} over [{start}, {end})")
    print(f"   attributes {attributes}", flush=True)
    done("opened")


def main():
    pyatspi.Registry.registerEventListener(
        on_event, "object:text-changed", "object:text-caret-moved",
        "object:text-selection-changed", "object:state-changed:focused", "focus:",
        "window:activate")
    done("ready")
    check_find_window()
    check_settings_window()
    check_font_dialog()
    check_large_open()


if __name__ == "__main__":
    main()
