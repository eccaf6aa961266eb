#!/usr/bin/python3
"""Seeds of the .xlsx/.ods and .csv fuzzers (files_input.h) from the fixtures
of tests/fixtures/files: whole files (mode 0), the XML parts of an .xlsx
(mode 1) and the content.xml of an .ods (mode 2); the .csv files as they are;
the web pages (mode 0), XML Spreadsheet 2003 (mode 1) and .fods (mode 2) files
for the markup fuzzer, with the first byte that chooses their reader.
Besides them the hostile files of ../files/make_hostile.py up to 1 MiB, whole:
mutations of a small deflated entry that inflates to a huge one.
Run from this folder: python3 make_files_seeds.py"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

FIXTURES = "../fixtures/files"
os.makedirs("seeds-files", exist_ok=True)
os.makedirs("seeds-csv", exist_ok=True)
os.makedirs("seeds-markup", exist_ok=True)
MARKUP = {"lo_grade.html": 0, "web_grade_gbk.xls": 0, "lo_grade_2003.xml": 1,
          "xml2003_grade.xml": 1, "lo_grade.fods": 2}


def put(name, data):
    with open(os.path.join("seeds-files", name), "wb") as f:
        f.write(data)


for name in sorted(os.listdir(FIXTURES)):
    path = os.path.join(FIXTURES, name)
    stem, ext = os.path.splitext(name)
    if ext in (".xlsx", ".ods"):
        with open(path, "rb") as f:
            put(stem + ext.replace(".", "_") + ".whole", b"\x00" + f.read())
        with zipfile.ZipFile(path) as z:
            if ext == ".xlsx":
                parts = [z.read("xl/worksheets/sheet1.xml"),
                         z.read("xl/sharedStrings.xml") if "xl/sharedStrings.xml" in z.namelist()
                         else b"", z.read("xl/workbook.xml")]
                put(stem + "_xlsx.parts", b"\x01" + b"\xff".join(parts))
            else:
                put(stem + "_ods.content", b"\x02" + z.read("content.xml"))
    elif ext == ".csv":
        shutil.copy(path, os.path.join("seeds-csv", name))
    elif name in MARKUP:
        with open(path, "rb") as f, open(os.path.join("seeds-markup", name), "wb") as out:
            out.write(bytes([MARKUP[name]]) + f.read())

with tempfile.TemporaryDirectory() as hostile:
    subprocess.run([sys.executable, "../files/make_hostile.py", hostile], check=True)
    for name in sorted(os.listdir(hostile)):
        path = os.path.join(hostile, name)
        if os.path.getsize(path) > 1 << 20:
            continue
        if name.endswith(".csv"):
            shutil.copy(path, os.path.join("seeds-csv", "hostile-" + name))
        else:
            with open(path, "rb") as f:
                put("hostile-" + name.replace(".", "_") + ".whole", b"\x00" + f.read())
