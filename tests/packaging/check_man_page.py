#!/usr/bin/env python3
"""check_man_page.py PROGRAM PAGE: the manual page of PROGRAM is whole and well-formed.

man --warnings reports nothing; the page has every section a user looks for; every option
that PROGRAM --help lists is described on it, each option and exit status as an item of its
own; its header carries the version that PROGRAM --version prints; --help fits 80 columns.
"""
import gzip
import os
import re
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "KEYS", "EXAMPLES", "FILES",
            "SEE ALSO"]


def unescaped(roff_line):
    """The text of one line of roff: font changes dropped, escaped minus signs plain."""
    text = re.sub(r"\\f(\[[^]]*\]|.)|\\[,/&]", "", roff_line)
    return text.replace("\\-", "-").strip()


def main():
    program, page = sys.argv[1:3]
    name = os.path.basename(program)
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], env=env,
                         capture_output=True, text=True)
    faults = []
    if run.returncode != 0:
        faults.append("man ended with status %d" % run.returncode)
    if run.stderr.strip():
        faults.append("man --warnings:\n" + run.stderr.rstrip())
    text = re.sub(r".\x08", "", run.stdout)

    headings = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
    for section in SECTIONS:
        if section not in headings:
            faults.append("no section %s (the page has %s)" % (section, ", ".join(headings)))

    # The page joins words that --help breaks across lines; compare the words alone.
    flat = " ".join(text.replace("\u2010", "-").replace("\u2212", "-").split())
    usage = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    # --help fits a terminal of 80 columns (the summary line, the page's NAME, too), each line
    # ending in a word.
    for line in usage.split("\n"):
        if len(line) > 80 or line.endswith(" "):
            faults.append("%s --help has a line of %d columns: '%s'" % (name, len(line), line))
    options = re.findall(r"^\s+(--[a-z][a-z-]*)", usage, re.M)
    if not options:
        faults.append("%s --help lists no option" % name)
    for option in options:
        if not re.search(r"(^| )%s( |,|$)" % re.escape(option), flat):
            faults.append("option %s of --help is not on the page" % option)

    # help2man turns each "  TAG  text" item of --help into a tagged paragraph; an item whose
    # tag runs into its text, or that is taken for the text of the one before, is mangled.
    with gzip.open(page, "rt", encoding="utf-8") as f:
        roff = f.read().split("\n")
    tags = {unescaped(roff[i + 1]) for i, line in enumerate(roff[:-1]) if line == ".TP"}
    items = re.findall(r"^  (--[a-z][a-z-]*(?: [A-Z][^ \n]*)?)", usage, re.M)
    block = re.search(r"^Exit status:\s*\n((?:  .*\n?)+)", usage, re.M)
    if block:
        items += re.findall(r"^  (\d+(?:, \d+)*)  ", block.group(1), re.M)
    for item in items:
        if item not in tags:
            faults.append("the item '%s' of --help is not a tagged paragraph of its own" % item)

    version = subprocess.run([program, "--version"], capture_output=True, text=True).stdout.split()
    first = text.strip().splitlines()[0] if text.strip() else ""
    last = text.strip().splitlines()[-1] if text.strip() else ""
    if len(version) != 2 or " ".join(version) not in last:
        faults.append("the page's footer '%s' does not carry '%s'" % (last.strip(), " ".join(version)))
    if not first.startswith(name.upper() + "("):
        faults.append("the page's header '%s' does not name %s" % (first.strip(), name))

    for fault in faults:
        print("%s: %s" % (page, fault))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
