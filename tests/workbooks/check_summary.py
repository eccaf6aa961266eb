#!/usr/bin/python3
"""Checks a saved 汇总成绩.xls with independent readers.

    check_summary.py FILE SUBJECTS CLASSES TOP1 TOP2 [--gnumeric] [--libreoffice]

SUBJECTS is a comma-separated list ("" for none). The layout is stated here
again from the table description, not taken from our code. xlrd checks texts,
merges, borders, alignment, bold headings, fills and locked cells; gnumeric
(ssconvert) and LibreOffice (soffice) must open the file and show the same
texts. Prints every difference and exits 1 when there is any.
"""
import csv
import glob
import os
import subprocess
import sys
import tempfile

import xlrd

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
            if (r == 0 or (c == 1 and (r - 1) % 8 == 0)) and not centred:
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


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    path, subjects, classes, top1, top2 = args
    subjects = [s for s in subjects.split(",") if s]
    grid = expected_grid(subjects, int(classes), top1, top2)
    problems = []
    check_xlrd(path, grid, problems)
    if "--gnumeric" in sys.argv:
        check_gnumeric(path, grid, problems)
    if "--libreoffice" in sys.argv:
        check_libreoffice(path, grid, problems)
    for p in problems[:40]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
