#!/usr/bin/env python3
"""The host side (platform/host, web/host) includes the machine's headers only through
host_machine.h: no other host file includes a header of platform/ itself (a device, the
machine). Usage: host_includes.py SOURCE_DIR"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
machine_headers = {p.name for p in (root / "platform").glob("*.h")}
allowed = {"host_machine.h", "host_machine.cpp"}
bad = []
for d in ("platform/host", "platform/host/program", "web/host"):
    for f in sorted((root / d).glob("*")):
        if f.suffix not in (".h", ".cpp") or f.name in allowed:
            continue
        for n, line in enumerate(f.read_text().splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if m and m.group(1) in machine_headers:
                bad.append(f"{f.relative_to(root)}:{n}: includes {m.group(1)} (use host_machine.h)")
print("\n".join(bad) if bad else "ok")
sys.exit(1 if bad else 0)
