#!/usr/bin/env python3
"""gzip_n.py IN OUT: OUT is IN compressed at level 9 with no name and no time stamp (gzip -9n)."""
import gzip
import sys

with open(sys.argv[1], "rb") as src, open(sys.argv[2], "wb") as raw:
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as out:
        out.write(src.read())
