#!/usr/bin/env python3
"""The symbols libVantoKernel.so exports are exactly the functions its headers declare."""
import re
import subprocess
import sys

library, *headers = sys.argv[1:]
declared = set()
for header in headers:
    with open(header, encoding="utf-8") as f:
        declared |= set(re.findall(r"\bVANTO_API\b[^;(]*?\b(Vanto_\w+)\s*\(", f.read()))

out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                     capture_output=True, text=True).stdout
exported = set()
others = []
for line in out.splitlines():
    parts = line.split()
    if len(parts) < 3:
        continue
    kind, name = parts[1], parts[2]
    if name.startswith("Vanto_") and kind == "T":
        exported.add(name)
    else:
        others.append(line)

problems = []
if others:
    problems.append("exported beside the Vanto_ functions:\n  " + "\n  ".join(others))
if exported - declared:
    problems.append("exported but not declared: " + ", ".join(sorted(exported - declared)))
if declared - exported:
    problems.append("declared but not exported: " + ", ".join(sorted(declared - exported)))
if not declared:
    problems.append("no declarations found in the headers")
if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"{len(exported)} exports match the headers")
