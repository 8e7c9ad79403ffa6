#!/usr/bin/env python3
"""Fails, naming file and line, on the co_await operands GCC 12 compiles wrong.

g++ 12 (Debian 12's compiler) destroys an object twice when a co_await
operand holds
  - a conditional expression (`c ? a : b`), at least where its result is an
    object with a destructor: the temporary it makes is freed twice, with
    and without optimisation;
  - a lambda expression: a closure with a capture that has a destructor is
    destroyed twice.
Such a value goes into a named local before the co_await instead. The check
is textual: it flags every `?` and every lambda inside the operand, also the
harmless ones (a conditional of two ints), so the rule stays one sentence.
Usage: check-coroutine-shapes.py [files...] (default: the tracked sources).
"""
import re
import subprocess
import sys


def blank_comments_and_literals(text):
    """Comments and the insides of string and character literals become
    spaces (newlines kept), so line numbers and nesting stay true."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('R"' + re.sub(r"[^\n]", " ", text[i + 2 : end - 1]) + '"')
            i = end
        elif c in "\"'":
            # A digit separator (1'000'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


OPEN, CLOSE = "([{", ")]}"


def operand_end(code, start):
    """End of the operand of a co_await that starts at `start`: the first
    comma, semicolon, closing bracket, assignment or conditional at the
    operand's own nesting level. Binary operators after the operand are
    taken in too, which only widens the check."""
    depth = 0
    i, n = start, len(code)
    while i < n:
        c = code[i]
        if c in OPEN:
            depth += 1
        elif c in CLOSE:
            if depth == 0:
                return i
            depth -= 1
        elif depth == 0:
            if c in ";,?":
                return i
            if c == ":" and code[i + 1 : i + 2] != ":" and code[i - 1 : i] != ":":
                return i
            if c == "=" and code[i + 1 : i + 2] != "=" and code[i - 1 : i] not in "=!<>":
                return i
        i += 1
    return n


LAMBDA_AFTER = set("(,{=")


def faults(code):
    for m in re.finditer(r"\bco_await\b", code):
        start = m.end()
        end = operand_end(code, start)
        operand = code[start:end]
        if "?" in operand:
            yield m.start(), "conditional expression in a co_await operand"
            continue
        # A lambda's introducer follows an opening bracket, a comma, an
        # equals sign or nothing; a subscript follows a name or a bracket.
        for b in re.finditer(r"\[", operand):
            before = operand[: b.start()].rstrip()
            if not before or before[-1] in LAMBDA_AFTER:
                yield m.start(), "lambda expression in a co_await operand"
                break


def main(argv):
    files = argv[1:] or subprocess.run(
        ["git", "ls-files", "*.cpp", "*.h"], capture_output=True, text=True, check=True
    ).stdout.split()
    bad = 0
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "co_await" not in text:
            continue
        code = blank_comments_and_literals(text)
        for offset, what in faults(code):
            line = code.count("\n", 0, offset) + 1
            print(f"{path}:{line}: {what}: put the value in a named local first")
            bad += 1
    if bad:
        print(f"check-coroutine-shapes: {bad} co_await operand(s) that g++ 12 compiles wrong (docs/ARCHITECTURE.md, Concurrency)")
        return 1
    print("check-coroutine-shapes: no faulty co_await shapes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
