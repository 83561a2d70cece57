#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the relative links of Markdown files: each must name a file that
exists and, after a '#', a heading of that file (as the web page names it).

    check_links.py FILE|FOLDER...   one line per broken link, exit 1 if any;
                                    a folder stands for its README.md and docs/*.md
    check_links.py --self-test      shows that a broken file or anchor is found
    check_links.py --shorter-than N FILE
                                    exit 1 if FILE has N lines or more
"""
import re
import sys
import tempfile
from pathlib import Path

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+).*?\1")


def prose_lines(text):
    """The lines outside fenced and indented code blocks, with their numbers,
    code spans blanked out."""
    fence = None
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.lstrip()
        if fence:
            if stripped.startswith(fence):
                fence = None
            continue
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fence = stripped[:3]
            continue
        blank = not line.strip()
        # An indented block starts after a blank line; list items' own
        # continuation lines are indented too, but never begin after a blank
        # line with four spaces and no list marker above them in our files.
        if line.startswith("    ") and (previous_blank or in_indented) and not blank:
            in_indented = True
            previous_blank = False
            continue
        if not blank:
            in_indented = False
        previous_blank = blank
        yield number, CODE_SPAN.sub("", line)


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces to hyphens."""
    text = re.sub(r"[`*_]|\[([^\]]*)\]\([^)]*\)", lambda m: m.group(1) or "", heading)
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    counts = {}
    for _, line in prose_lines(path.read_text(encoding="utf-8")):
        match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        base = slug(match.group(1))
        n = counts.get(base, 0)
        counts[base] = n + 1
        found.add(base if n == 0 else f"{base}-{n}")
    return found


def broken_links(path):
    problems = []
    for number, line in prose_lines(path.read_text(encoding="utf-8")):
        for match in LINK.finditer(line):
            target = match.group(1)
            if re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # a web address or mailto: is not ours to check
            file_part, _, anchor = target.partition("#")
            destination = (path.parent / file_part).resolve() if file_part else path.resolve()
            where = f"{path}:{number}: {target}"
            if not destination.exists():
                problems.append(f"{where}: no such file {destination}")
            elif anchor and destination.suffix == ".md" and anchor not in anchors(destination):
                problems.append(f"{where}: no heading #{anchor} in {destination.name}")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        (root / "docs").mkdir()
        (root / "docs" / "a.md").write_text("# A title\n\n## Site: 100 boards, on paper\n")
        (root / "README.md").write_text(
            "[good](docs/a.md) [anchor](docs/a.md#site-100-boards-on-paper)\n"
            "[missing file](docs/b.md) and `[in code](docs/c.md)`\n"
            "[missing anchor](docs/a.md#nowhere) [web](https://example.org/x)\n\n"
            "    [indented code](docs/d.md)\n\n"
            "```\n[fenced](docs/e.md)\n```\n")
        found = broken_links(root / "README.md")
        expected = ["README.md:2: docs/b.md: no such file", "README.md:3: docs/a.md#nowhere: no heading"]
        if len(found) != 2 or not all(e in f for e, f in zip(expected, found)):
            print("the checker found:\n  " + "\n  ".join(found) + "\nexpected:\n  " + "\n  ".join(expected))
            return 1
    print("broken file and anchor found, code and web links left alone")
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) == 3 and arguments[0] == "--shorter-than":
        limit, path = int(arguments[1]), Path(arguments[2])
        lines = len(path.read_text(encoding="utf-8").splitlines())
        print(f"{path}: {lines} lines, limit under {limit}"
              + ("" if lines < limit else ": move the details into docs/"))
        return 0 if lines < limit else 1
    files = []
    for name in map(Path, arguments):
        files += [name / "README.md", *sorted((name / "docs").glob("*.md"))] if name.is_dir() else [name]
    problems = []
    for path in files:
        problems += broken_links(path)
    for problem in problems:
        print(problem)
    print(f"{len(files)} files checked, {len(problems)} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
