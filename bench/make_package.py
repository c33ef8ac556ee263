#!/usr/bin/env python3
"""Writes a benchmark .mcpack: one resource pack of a few hundred files, about
MiB mebibytes in all, mixing random (incompressible) and repetitive data.
Usage: make_package.py OUT.mcpack [MiB] [files]"""
import os
import sys
import zipfile

out = sys.argv[1]
mib = int(sys.argv[2]) if len(sys.argv) > 2 else 100
files = int(sys.argv[3]) if len(sys.argv) > 3 else 300
each = mib * 1024 * 1024 // files
manifest = """{"format_version": 2, "header": {"name": "Bench Pack", "uuid": "0b0b0b0b-0000-4000-8000-000000000001",
"version": [1, 0, 0], "min_engine_version": [1, 20, 0]}, "modules": [{"type": "resources",
"uuid": "0b0b0b0b-0000-4000-8000-000000000002", "version": [1, 0, 0]}]}"""
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.writestr("manifest.json", manifest)
    z.writestr("pack_icon.png", os.urandom(4096))
    for i in range(files):
        name = "textures/blocks/%03d/tile_%04d.%s" % (i // 50, i, "png" if i % 2 else "json")
        if i % 2:
            data = os.urandom(each)
        else:
            data = (b'{"texture": "block_%d", "frames": [1, 2, 3]}\n' % i) * (each // 48 + 1)
            data = data[:each]
        z.writestr(name, data)
