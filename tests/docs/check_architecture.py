#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that docs/architecture.md's table of links says what the build
declares: one row per program and library of the picture, naming in
backticks exactly the targets it links.

    check_architecture.py PAGE LINKS   LINKS holds "target: linked..." lines,
                                       written by the build; one line per
                                       difference, exit 1 if any
    check_architecture.py --self-test  shows that a changed link is found
"""
import re
import sys

TABLE_HEADING = "## What each program and library links"
NAME = re.compile(r"`([^`]+)`")


def page_links(text):
    """{target: set of linked targets} from the table under TABLE_HEADING."""
    links = {}
    lines = text.splitlines()
    try:
        start = lines.index(TABLE_HEADING)
    except ValueError:
        return None
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|") or line.startswith("|---"):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        names = NAME.findall(cells[0])
        if len(cells) < 2 or not names:
            continue
        links[names[0]] = set(NAME.findall(cells[1]))
    return links


def build_links(text):
    links = {}
    for line in text.splitlines():
        target, _, linked = line.partition(":")
        if target:
            links[target.strip()] = set(linked.split())
    return links


def differences(page, build):
    found = []
    for target in sorted(build.keys() - page.keys()):
        found.append(f"{target}: missing from the table (links {', '.join(sorted(build[target])) or 'nothing'})")
    for target in sorted(page.keys() - build.keys()):
        found.append(f"{target}: in the table, but the build has no such program or library")
    for target in sorted(page.keys() & build.keys()):
        if page[target] != build[target]:
            more = sorted(build[target] - page[target])
            fewer = sorted(page[target] - build[target])
            said = []
            if more:
                said.append(f"the build also links {', '.join(more)}")
            if fewer:
                said.append(f"the build does not link {', '.join(fewer)}")
            found.append(f"{target}: {'; '.join(said)}")
    return found


def self_test():
    page = page_links(f"""{TABLE_HEADING}

| program or library | links |
|---|---|
| `relay_frame` (src/frame) | `relay_cli` (wording) |
| `relay_cli` | — |
| `relay_gone` | — |
""")
    build = build_links("relay_frame: relay_cli relay_os\nrelay_cli:\nrelay_new: relay_cli\n")
    found = differences(page, build)
    expected = [
        "relay_new: missing from the table (links relay_cli)",
        "relay_gone: in the table, but the build has no such program or library",
        "relay_frame: the build also links relay_os",
    ]
    if found != expected:
        print("self-test failed:", *found, sep="\n  ")
        return 1
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(arguments[0], encoding="utf-8") as page_file:
        page = page_links(page_file.read())
    if page is None:
        print(f"{arguments[0]}: no '{TABLE_HEADING}' table")
        return 1
    with open(arguments[1], encoding="utf-8") as build_file:
        build = build_links(build_file.read())
    found = differences(page, build)
    for difference in found:
        print(f"{arguments[0]}: {difference}")
    if found:
        print("Change the table to match (scripts/architecture-graph.sh redraws the picture).")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
