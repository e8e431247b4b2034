#!/usr/bin/env python3
"""Makes the manual page of one program from its --help and --version with help2man.

    make_man.py HELP2MAN PROGRAM SECTION CHANGELOG OUT.gz INCLUDE...

The options and the description come from --help, the one-line summary of the NAME section
from the "program: summary" line of --help, the version from --version, which must be the
version of the newest changelog entry; the date is that entry's date, so that the page is the
same on every build. The include files (help2man's format) add the keys, the examples, the
files. The options get a section of their own, and so do the exit statuses (a paragraph or a
subsection of --help).
The page is written gzip-compressed with no time stamp.
"""

import email.utils
import gzip
import os
import re
import subprocess
import sys
import tempfile


def fail(message):
    sys.stderr.write("make_man: %s\n" % message)
    sys.exit(1)


def output_of(program, option):
    run = subprocess.run([program, option], capture_output=True, text=True)
    if run.returncode != 0:
        fail("%s %s ended with status %d" % (program, option, run.returncode))
    return run.stdout


def newest_entry(changelog):
    """(version, epoch seconds) of the first entry of a Debian-style changelog."""
    with open(changelog, encoding="utf-8") as f:
        text = f.read()
    head = re.match(r"\S+ \(([^)]+)\)", text)
    trailer = re.search(r"^ -- .+?>  (.+)$", text, re.M)
    if not head or not trailer:
        fail("%s: no entry with a version and a date" % changelog)
    return head.group(1), int(email.utils.parsedate_to_datetime(trailer.group(1)).timestamp())


def exit_status_section(lines):
    """Moves the exit statuses out of the description into an EXIT STATUS section."""
    start = next((i for i, l in enumerate(lines)
                  if l.startswith("Exit status:") or l == '.SS "Exit status:"'), None)
    if start is None:
        return  # the page's test says that the section is missing
    end = start + 1
    while end < len(lines) and not lines[end].startswith((".SH", ".SS", ".PP")):
        end += 1
    block = lines[start:end]
    if block[0].startswith("Exit status:"):
        first = block[0][len("Exit status:"):].strip()
        block = ([first[0].upper() + first[1:]] if first else []) + block[1:]
    else:
        block = block[1:]
    del lines[start:end]
    if start > 0 and lines[start - 1] == ".PP" and (start == len(lines) or lines[start].startswith(".")):
        del lines[start - 1]
        start -= 1
    at = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH")), len(lines))
    lines[at:at] = ['.SH "EXIT STATUS"'] + block


def main():
    if len(sys.argv) < 6:
        fail("usage: make_man.py HELP2MAN PROGRAM SECTION CHANGELOG OUT.gz INCLUDE...")
    help2man, program, section, changelog, out = sys.argv[1:6]
    includes = sys.argv[6:]
    name = os.path.basename(program)

    version, date = newest_entry(changelog)
    said = output_of(program, "--version").strip()
    if said != "%s %s" % (name, version):
        fail("%s --version says '%s', the changelog's newest entry is %s" % (name, said, version))
    summary = re.search(r"^%s: (.+)$" % re.escape(name), output_of(program, "--help"), re.M)
    if not summary:
        fail("%s --help has no '%s: summary' line" % (name, name))

    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, name + "." + section)
        command = [help2man, "--no-info", "--section", section, "--name", summary.group(1),
                   "--output", page]
        for include in includes:
            command += ["--include", include]
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(date), LC_ALL="C.UTF-8")
        run = subprocess.run(command + [program], env=env, capture_output=True, text=True)
        if run.returncode != 0:
            fail("help2man failed for %s: %s" % (name, run.stderr.strip()))
        with open(page, encoding="utf-8") as f:
            lines = f.read().split("\n")

    # The "name: summary" line of --help is the NAME section already.
    at = lines.index(".SH DESCRIPTION") + 1 if ".SH DESCRIPTION" in lines else None
    if at is not None and lines[at].startswith(name + ":"):
        del lines[at]
    # An "Options (NOTE):" heading of --help is a subsection to help2man: it becomes the
    # OPTIONS section, its note the first line. Without any such heading help2man leaves the
    # options in the description: the section begins with the first of them.
    for i, line in enumerate(lines):
        heading = re.match(r'^\.SS "Options(?: \((.*)\))?:"$', line)
        if heading and ".SH OPTIONS" not in lines:
            note = heading.group(1)
            lines[i:i + 1] = [".SH OPTIONS"] + ([note[0].upper() + note[1:] + "."] if note else [])
    if ".SH OPTIONS" not in lines and at is not None:
        first = next((i for i in range(at, len(lines)) if lines[i] == ".TP" or lines[i].startswith(".SH")), None)
        if first is not None and lines[first] == ".TP":
            lines.insert(first, ".SH OPTIONS")
    exit_status_section(lines)
    with open(out, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as z:
            z.write("\n".join(lines).encode("utf-8"))


if __name__ == "__main__":
    main()
