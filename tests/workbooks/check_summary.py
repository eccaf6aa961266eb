#!/usr/bin/python3
"""Checks a saved 汇总成绩.xls with independent readers.

    check_summary.py FILE SUBJECTS CLASSES TOP1 TOP2 [--gnumeric] [--libreoffice]
                     [--pages=N]

SUBJECTS is a comma-separated list ("" for none). The layout is stated here
again from the table description, not taken from our code. xlrd checks texts,
merges, borders, alignment, bold headings, fills, locked cells, row heights
and the print titles; the page setup records are read from the stream as the
format describes them; gnumeric (ssconvert) and LibreOffice (soffice) must
open the file and show the same texts; with --pages LibreOffice prints it to
PDF on N landscape pages. Prints every difference and exits 1 when there is any.
"""
import csv
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile

import xlrd
import xlrd.compdoc

# Row heights in twips that show a 12-point text with room: 18 points and more.
MIN_ROW_HEIGHT = 18 * 20

DIGITS = "零一二三四五六七八九"


def numeral(n):
    if n < 10:
        return DIGITS[n]
    if n < 20:
        return "十" + (DIGITS[n % 10] if n % 10 else "")
    if n < 100:
        return DIGITS[n // 10] + "十" + (DIGITS[n % 10] if n % 10 else "")
    rest = n % 100
    tail = "" if rest == 0 else ("零" + DIGITS[rest] if rest < 10 else
                                 (DIGITS[1] + numeral(rest) if rest < 20 else numeral(rest)))
    return DIGITS[n // 100] + "百" + tail


def expected_grid(subjects, classes, top1, top2):
    heads = ["科目", "学科", "项目", "分数段"] + [numeral(m) + "班" for m in range(1, classes + 1)]
    heads.append("合计")
    grid = [heads]
    for b, name in enumerate(["总分"] + subjects):
        items = ["前%s名" % top1, "前%s名" % top2, "优秀率", "及格率", "低分率", "人平分",
                 "综合指数", "班主任" if b == 0 else "任课教师"]
        for j, item in enumerate(items):
            grid.append([name, name if j == 0 else "", item] + [""] * (len(heads) - 3))
    return grid


def check_xlrd(path, grid, problems):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    if sheet.name != "成绩":
        problems.append("sheet name %r" % sheet.name)
    if (sheet.nrows, sheet.ncols) != (len(grid), len(grid[0])):
        problems.append("size %dx%d, expected %dx%d" % (sheet.nrows, sheet.ncols, len(grid),
                                                        len(grid[0])))
        return
    for r, row in enumerate(grid):
        for c, text in enumerate(row):
            if sheet.cell_value(r, c) != text:
                problems.append("cell %d,%d: %r, expected %r" % (r, c, sheet.cell_value(r, c), text))
    blocks = (len(grid) - 1) // 8
    merges = sorted(sheet.merged_cells)
    want = [(8 * b + 1, 8 * b + 9, 1, 2) for b in range(blocks)]
    if merges != want:
        problems.append("merges %r, expected %r" % (merges, want))
    for r in range(len(grid)):
        for c in range(len(grid[0])):
            xf = book.xf_list[sheet.cell_xf_index(r, c)]
            b = xf.border
            framed = (b.left_line_style, b.right_line_style, b.top_line_style,
                      b.bottom_line_style) == (1, 1, 1, 1)
            if framed != (c != 0):
                problems.append("border of %d,%d is %r" % (r, c, framed))
            if framed and (b.left_colour_index, b.top_colour_index) not in ((8, 8), (64, 64)):
                problems.append("border colour of %d,%d" % (r, c))
            centred = xf.alignment.hor_align == 2
            figure = r >= 1 and c >= 3  # 分数段 and the class and 合计 columns
            if (r == 0 or figure or (c == 1 and (r - 1) % 8 == 0)) and not centred:
                problems.append("cell %d,%d not centred" % (r, c))
            if c == 1 and (r - 1) % 8 == 0 and xf.alignment.vert_align != 1:
                problems.append("block name %d not in the middle of its rows" % r)
            if not xf.protection.cell_locked:
                problems.append("cell %d,%d not locked" % (r, c))
            if r == 0:
                if book.font_list[xf.font_index].weight < 700:
                    problems.append("heading %d not bold" % c)
                shade = 0x29 if 1 <= c <= 3 else 0x2B
                if xf.background.pattern_colour_index != shade:
                    problems.append("heading %d fill %r" % (c, xf.background.pattern_colour_index))
    for r in range(len(grid)):
        info = sheet.rowinfo_map.get(r)
        if info is None or info.height < MIN_ROW_HEIGHT or not info.height_mismatch:
            problems.append("row %d has no height of its own for a 12-point text" % r)
    titles = [(n.scope, n.result.value[0].coords) for n in book.name_obj_list
              if n.builtin and n.name == "Print_Titles"]
    if titles != [(0, (0, 1, 0, 1, 0, 256))]:
        problems.append("print titles %r, expected row 1 of sheet 1" % titles)


def sheet_records(path):
    """The records of the first sheet: {type: [data, ...]}."""
    with open(path, "rb") as f:
        doc = xlrd.compdoc.CompDoc(f.read(), logfile=open(os.devnull, "w"))
    stream = doc.get_named_stream("Workbook")
    records, pos, depth, sheet = {}, 0, 0, 0
    while pos + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, pos)
        data = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if kind == 0x0809:
            depth += 1
            sheet += struct.unpack_from("<H", data, 2)[0] == 0x0010
        elif kind == 0x000A:
            depth -= 1
            if sheet == 1 and depth == 0:
                break
        elif sheet == 1:
            records.setdefault(kind, []).append(data)
    return records


def check_page_setup(path, problems):
    recs = sheet_records(path)
    setup = recs.get(0x00A1, [b""])[0]
    if len(setup) < 12:
        problems.append("no SETUP record")
        return
    _, _, _, fit_width, fit_height, flags = struct.unpack_from("<6H", setup)
    if flags & 0x02:
        problems.append("portrait, expected landscape")
    if (fit_width, fit_height) != (1, 0):
        problems.append("fit to %dx%d pages, expected one page wide" % (fit_width, fit_height))
    wsbool = recs.get(0x0081, [b"\0\0"])[0]
    if not struct.unpack_from("<H", wsbool)[0] & 0x0100:
        problems.append("WSBOOL does not fit to pages")
    if recs.get(0x0083) != [b"\x01\x00"]:
        problems.append("not centred horizontally")
    footer = recs.get(0x0015, [b"\0\0\0"])[0]
    count, wide = struct.unpack_from("<HB", footer)
    text = footer[3:].decode("utf-16-le" if wide & 1 else "latin-1")
    if len(text) != count or "&P" not in text:
        problems.append("footer %r has no page number" % text)


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        rows = [row for row in csv.reader(f)]
    width = max(len(r) for r in rows) if rows else 0
    return [r + [""] * (width - len(r)) for r in rows]


def check_gnumeric(path, grid, problems):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        out = os.path.join(tmp, "out_%n.csv")
        run = subprocess.run(["ssconvert", "-S", path, out], env=env, capture_output=True)
        files = sorted(glob.glob(os.path.join(tmp, "out_*.csv")))
        if run.returncode != 0 or not files:
            problems.append("gnumeric cannot open the file: %s" % run.stderr.decode(errors="replace"))
            return
        if read_csv(files[0]) != grid:
            problems.append("gnumeric shows other texts: %r" % read_csv(files[0])[:3])


def check_libreoffice(path, grid, problems):
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run(
            ["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + tmp + "/p",
             "--infilter=MS Excel 97", "--convert-to",
             "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
             "--outdir", tmp + "/out", path], capture_output=True, timeout=240)
        files = sorted(glob.glob(os.path.join(tmp, "out", "*.csv")))
        if not files:
            problems.append("LibreOffice cannot open the file: %s" % run.stderr.decode(errors="replace"))
            return
        if read_csv(files[0]) != grid:
            problems.append("LibreOffice shows other texts: %r" % read_csv(files[0])[:3])


def check_pages(path, pages, problems):
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run(
            ["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + tmp + "/p",
             "--infilter=MS Excel 97", "--convert-to", "pdf", "--outdir", tmp + "/out", path],
            capture_output=True, timeout=240)
        files = glob.glob(os.path.join(tmp, "out", "*.pdf"))
        if not files:
            problems.append("LibreOffice cannot print the file: %s" %
                            run.stderr.decode(errors="replace"))
            return
        with open(files[0], "rb") as f:
            pdf = f.read()
    found = len(re.findall(rb"/Type\s*/Page\b", pdf))
    if found != pages:
        problems.append("LibreOffice prints %d pages, expected %d" % (found, pages))
    for box in re.findall(rb"/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)", pdf):
        if float(box[0]) <= float(box[1]):
            problems.append("a page in portrait: %r" % (box,))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    path, subjects, classes, top1, top2 = args
    subjects = [s for s in subjects.split(",") if s]
    grid = expected_grid(subjects, int(classes), top1, top2)
    problems = []
    check_xlrd(path, grid, problems)
    check_page_setup(path, problems)
    for arg in sys.argv[1:]:
        if arg.startswith("--pages="):
            check_pages(path, int(arg.split("=", 1)[1]), problems)
    if "--gnumeric" in sys.argv:
        check_gnumeric(path, grid, problems)
    if "--libreoffice" in sys.argv:
        check_libreoffice(path, grid, problems)
    for p in problems[:40]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
