#!/usr/bin/env python3
"""Runs memo_bench once per subject and input (so each has its own process, memory peak and
time limit) and prints one Markdown table: medians, and each text box engine's ratios to
the floor (read() + memchr of the same bytes), to QPlainTextEdit and to QScintilla."""

import argparse
import json
import os
import resource
import signal
import subprocess
import sys
import time

FLOOR, PLAIN, QSCI = "floor", "plaintextedit", "qsci"
BUDGET_S = 60  # as kBudgetSeconds in memo_bench.cpp
BACKGROUND_S = 180  # as kBackgroundSeconds
# Operations that handle the whole text, so that the floor is a fair yardstick for them.
WHOLE_TEXT = {"replace+paint", "replace+idle", "find_last_word", "read_text", "save"}
OPERATIONS = ["replace+paint", "replace+idle", "key_start", "key_middle", "key_end",
              "key_on_screen", "key_in_long_line", "undo_deletions", "ctrl_end", "page_down",
              "ctrl_end_home", "ctrl_end_home worst", "resize", "resize worst", "find_last_word",
              "read_text", "save"]
WORST = " worst"  # the slowest run of a case, not its median


def partial_runs(text):
    """The benchmark results in Google Benchmark's JSON output, even when the process was
    stopped before it finished the document."""
    start = text.find('"benchmarks": [')
    if start < 0:
        return []
    decoder, runs, at = json.JSONDecoder(), [], start + len('"benchmarks": [')
    while True:
        while at < len(text) and text[at] in " \t\r\n,":
            at += 1
        if at >= len(text) or text[at] != "{":
            return runs
        try:
            run, at = decoder.raw_decode(text, at)
        except json.JSONDecodeError:
            return runs
        runs.append(run)


def run_group(bench, subject, input_name, timeout, memory_limit):
    def limits():
        os.setsid()
        resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))

    command = ["stdbuf", "-o0", bench, f"--subject={subject}", f"--input={input_name}",
               "--benchmark_format=json"]
    began = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, preexec_fn=limits)
    try:
        out, _ = process.communicate(timeout=timeout)
        failure = (None if process.returncode == 0 else
                   f"an operation ran over {BUDGET_S} s" if process.returncode == 3 else
                   f"exit {process.returncode}")
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, _ = process.communicate()
        failure = f"stopped after {timeout:.0f} s"
    results = {}
    for run in partial_runs(out):
        operation = run["name"].split("/")[2]
        results[operation] = run
    return results, failure, time.monotonic() - began


def figure(run):
    """Milliseconds of a finished case, or the reason it has none."""
    if run is None:
        return None, None
    if run.get("error_occurred"):
        return None, run.get("error_message", "error")
    return float(run["real_time"]), None


def ms(value):
    if value is None:
        return ""
    if value >= 100:
        return f"{value:.0f}"
    if value >= 1:
        return f"{value:.1f}"
    return f"{value:.3f}"


def ratio(a, b):
    if a is None or b is None or b <= 0:
        return ""
    r = a / b
    return f"{r:.0f}×" if r >= 100 else f"{r:.2g}×" if r < 10 else f"{r:.1f}×"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("bench", help="path to memo_bench")
    parser.add_argument("--timeout", type=float, default=300,
                        help="seconds one subject may spend on one input")
    parser.add_argument("--memory", type=float, default=8,
                        help="GiB of address space one subject may take")
    parser.add_argument("--only", default="", help="only inputs whose name holds this")
    parser.add_argument("--json", help="also write every result here")
    args = parser.parse_args()

    pairs = [line.split() for line in
             subprocess.run([args.bench, "--list"], check=True, capture_output=True,
                            text=True).stdout.splitlines()]
    inputs = [i for i in dict.fromkeys(p[1] for p in pairs) if args.only in i]
    subjects = list(dict.fromkeys(p[0] for p in pairs))
    engines = [s for s in subjects if s not in (FLOOR, PLAIN)]

    results, notes = {}, {}
    for input_name in inputs:
        for subject in subjects:
            got, failure, spent = run_group(args.bench, subject, input_name, args.timeout,
                                            int(args.memory * 2**30))
            results[(subject, input_name)] = got
            if failure:
                notes[(subject, input_name)] = failure
            print(f"  {subject} on {input_name}: {len(got)} cases in {spent:.0f} s"
                  + (f" ({failure})" if failure else ""), file=sys.stderr, flush=True)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({f"{s}/{i}": r for (s, i), r in results.items()}, out, indent=1)

    def cell(subject, input_name, operation):
        got = results.get((subject, input_name), {})
        if subject == FLOOR:
            return figure(got.get("read+memchr"))
        if operation == "replace+idle":
            run = got.get("replace+paint")
            value, why = figure(run)
            if value is not None and run["idle_ms"] < 0:
                return None, f"busy for over {BACKGROUND_S} s after the first screen"
            return (value + run["idle_ms"] if value is not None else None), why
        worst = operation.endswith(WORST)
        run = got.get(operation.removesuffix(WORST))
        if run is None and (subject, input_name) in notes:
            return None, notes[(subject, input_name)]
        value, why = figure(run)
        if worst and value is not None:
            return 1000 * float(run["max_s"]), None
        return value, why

    header = ["input", "operation", "floor ms", "QPlainTextEdit ms"]
    header += [f"{e} ms" for e in engines]
    for e in engines:
        header += [f"{e} × floor", f"{e} × QPlainTextEdit"]
        if e != QSCI and QSCI in engines:
            header.append(f"{e} × qsci")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    reasons = []

    def shown(value, why):
        if value is not None:
            return ms(value)
        if why:
            if why not in reasons:
                reasons.append(why)
            return f"–[{reasons.index(why) + 1}]"
        return "–"

    for input_name in inputs:
        for operation in OPERATIONS:
            plain = cell(PLAIN, input_name, operation)
            values = {e: cell(e, input_name, operation) for e in engines}
            if all(v[0] is None and v[1] is None for v in values.values()):
                continue  # not an operation of this input
            floor = cell(FLOOR, input_name, operation)[0] if operation in WHOLE_TEXT else None
            row = [input_name, operation,
                   ms(floor), shown(*plain)]
            row += [shown(*values[e]) for e in engines]
            for e in engines:
                row += [ratio(values[e][0], floor), ratio(values[e][0], plain[0])]
                if e != QSCI and QSCI in engines:
                    row.append(ratio(values[e][0], values[QSCI][0]))
            print("| " + " | ".join(row) + " |")
        # Memory the load added to the process (the generated input is not counted).
        memory = {}
        for subject in subjects:
            got = results.get((subject, input_name), {})
            run = got.get("read+memchr" if subject == FLOOR else "replace+paint")
            memory[subject] = run.get("added_MB") if run and not run.get("error_occurred") else None
        row = [input_name, "memory added by the load, MB", ms(memory.get(FLOOR)),
               ms(memory.get(PLAIN))]
        row += [ms(memory.get(e)) for e in engines]
        for e in engines:
            row += [ratio(memory.get(e), memory.get(FLOOR)), ratio(memory.get(e), memory.get(PLAIN))]
            if e != QSCI and QSCI in engines:
                row.append(ratio(memory.get(e), memory.get(QSCI)))
        print("| " + " | ".join(row) + " |")
    for number, why in enumerate(reasons, 1):
        print(f"\n[{number}] {why}", end="")
    print()


if __name__ == "__main__":
    main()
