#!/usr/bin/env python3
"""Writes a benchmark package: one resource pack of a few hundred files, about
MiB mebibytes in all, mixing random (incompressible) and repetitive data; or,
with PACKS above 1, an add-on of PACKS small resource packs holding FILES
entries in all (manifests included), each file about MiB * 1 MiB / FILES
bytes (at least 32).
Usage: make_package.py OUT [MiB] [files] [packs]"""
import os
import sys
import zipfile

out = sys.argv[1]
mib = int(sys.argv[2]) if len(sys.argv) > 2 else 100
files = int(sys.argv[3]) if len(sys.argv) > 3 else 300
packs = int(sys.argv[4]) if len(sys.argv) > 4 else 1
each = mib * 1024 * 1024 // files


def manifest(name, n):
    return """{"format_version": 2, "header": {"name": "%s", "uuid": "0b0b0b0b-%04x-4000-8000-000000000001",
"version": [1, 0, 0], "min_engine_version": [1, 20, 0]}, "modules": [{"type": "resources",
"uuid": "0b0b0b0b-%04x-4000-8000-000000000002", "version": [1, 0, 0]}]}""" % (name, n, n)


def data(i, size):
    if i % 2:
        return os.urandom(size)
    block = b'{"texture": "block_%d", "frames": [1, 2, 3]}\n' % i
    return (block * (size // len(block) + 1))[:size]


with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    if packs <= 1:
        z.writestr("manifest.json", manifest("Bench Pack", 0))
        z.writestr("pack_icon.png", os.urandom(4096))
        for i in range(files):
            name = "textures/blocks/%03d/tile_%04d.%s" % (i // 50, i, "png" if i % 2 else "json")
            z.writestr(name, data(i, each))
    else:
        per_pack = files // packs
        size = max(each, 32)
        for p in range(packs):
            z.writestr("p%04d/manifest.json" % p, manifest("Bench Pack %d" % p, p))
            for i in range(per_pack - 1):
                z.writestr("p%04d/t/%02d/%02d.%s" % (p, i // 20, i, "png" if i % 2 else "json"), data(i, size))
