#!/usr/bin/python3
"""Writes the fuzzer's seeds: the workbook streams of the .xls fixtures (so that
mutations reach the records) and two whole files (for the container)."""
import glob, os, shutil
from xlrd import compdoc

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "fixtures", "xls")
os.makedirs(os.path.join(here, "seeds"), exist_ok=True)
for path in sorted(glob.glob(os.path.join(fixtures, "*.xls"))):
    name = os.path.splitext(os.path.basename(path))[0]
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read())
    stream = doc.get_named_stream("Workbook")
    with open(os.path.join(here, "seeds", name + ".stream"), "wb") as f:
        f.write(stream)
for name in ("xlwt_scores.xls", "lo_formulas.xls"):
    shutil.copy(os.path.join(fixtures, name), os.path.join(here, "seeds", name))
