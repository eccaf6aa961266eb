#!/usr/bin/python3
"""An independent computation of the analysis workbook, to check a processing run.

    reference_analysis.py APPDIR SCORES.xls SUBJECTS [EXAM [PDFTEXT]]

reads the score workbook with xlrd and the settings from APPDIR/sys.ini (the
score rules and the settings as reference_summary.py reads them), computes the
sheets of 成绩分析.xlsx and compares them with APPDIR/成绩分析.xlsx as openpyxl
reads it. Prints each difference and exits 1 when there is one. EXAM defaults
to the score file's name without its extension.

What the office expects:
- 成绩排名: every row of the score sheet, best 总分 first (equal totals and the
  rows without a total in sheet order, those without a total last); ranks as a
  spreadsheet's RANK: 1 + the number of better scores (1, 2, 2, 4); 班级名次
  among the rows of the same class; no score, no rank.
- 学科分析: per subject and 总分, per class 1 … class count and 合计 (every row):
  scores present, rows without a score, best, lowest, mean, population standard
  deviation, scores at or above 80 % and 60 % of the full mark, below 20 %.
- 分数段: per band of a tenth of the full mark, best band first; a band holds
  its lower bound, the top band the full mark.
- 分数段 labels: "108–120" for the top band, "96–<108" below it.
- 成绩条: per class (1, 2, … then other class values, then no class), each
  student in sheet order: the headings, the student's row (考号, 姓名, the
  class's name, the scores, where a score cell holds a text that text, 班级名次,
  年级名次) and an empty row; a page break before each class and after every
  10 slips of a class.
- 临界生: per class (as 成绩条) and line of 总分 (前N名 of 成绩项目1 and 2: the
  N-th best total of the grade; 优秀 80 % and 及格 60 % of 总分满分), the
  students with line − margin ≤ total < line, best first, then those with
  line ≤ total < line + margin, lowest first; the margin is 临界分差 of sys.ini,
  10 when empty.
- Two charts with their Chinese titles; every sheet landscape; the sheets but
  成绩排名 and 成绩条 one page wide; the heading row frozen and repeated on
  each page but on 成绩条; 成绩排名 at full size with grid lines; the header
  of every sheet names the exam (EXAM) and the sheet.

With PDFTEXT (what `pdftotext -layout` printed of the workbook) it also checks
the printed pages: the exam's name on every page, each page of 成绩条 holding
whole slips and the slips' 考号 in order, the 考号 of 临界生 in order.
"""
import math
import os
import statistics
import sys
import zipfile

import openpyxl
import xlrd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference_summary import (class_column, class_of, exact, heading_name,  # noqa: E402
                               line, number_value, read_ini, score, score_sheet,
                               spread_merged_classes)


def text_of(cell):
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return cell.value
    if cell.ctype == xlrd.XL_CELL_NUMBER:
        return exact(cell.value)
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "TRUE" if cell.value else "FALSE"
    return ""


def rank(values):
    """RANK of each value among the others (None for no score)."""
    return [None if v is None else 1 + sum(1 for w in values if w is not None and w > v)
            for v in values]


class Checker:
    def __init__(self):
        self.problems = []

    def same(self, where, got, want):
        if isinstance(want, float) and isinstance(got, (int, float)):
            ok = math.isclose(got, want, rel_tol=1e-12, abs_tol=1e-9)
        else:
            ok = got == want
        if not ok:
            self.problems.append(f"{where}: {got!r}, expected {want!r}")


def sheet_rows(ws):
    return [list(r) for r in ws.iter_rows(values_only=True)]


def main():
    appdir, scores_path, subjects = sys.argv[1], sys.argv[2], sys.argv[3]
    # The exam's name: as given, else the score file's name without its extension.
    exam = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else \
        os.path.splitext(os.path.basename(scores_path))[0]
    printed = sys.argv[5] if len(sys.argv) > 5 else None
    subjects = [s for s in subjects.split(",") if s]
    ini = read_ini(appdir + "/sys.ini")
    class_count = max(0, math.trunc(number_value(ini.get("班级数", ""))))
    all_subjects = subjects + ["总分"]
    full = {s: number_value(ini.get(s + "满分", "")) for s in all_subjects}

    sheet = score_sheet(scores_path)
    heads = [str(c.value) for c in sheet.row(0)]
    names = set(all_subjects + ["班级"])
    heads = [h if heading_name(h, names) in heads else heading_name(h, names) for h in heads]
    given = spread_merged_classes(sheet, heads)
    nrows = sheet.nrows
    while nrows > 1 and all(c.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)
                            for c in sheet.row(nrows - 1)):
        nrows -= 1

    def column(h, read):
        if h not in heads:
            return [read(None)] * (nrows - 1)
        i = heads.index(h)
        return [read(sheet.cell(r, i) if i < sheet.row_len(r) else None) for r in range(1, nrows)]

    texts = {h: column(h, lambda c: text_of(c) if c else "") for h in ("考号", "姓名")}
    values = {h: column(h, lambda c: score(c) if c else None) for h in all_subjects}
    # What a score cell holds instead of a score, as typed.
    marks = {h: column(h, lambda c: c.value if c and c.ctype == xlrd.XL_CELL_TEXT
                       and c.value.strip() and score(c) is None else None)
             for h in all_subjects}
    values["班级"] = column("班级", lambda c: class_of(c) if c else None)
    for r, top in given.items():
        if r < nrows:
            values["班级"][r - 1] = class_of(top)
    # A row without 考号, 姓名, class and subject score is no student: it is left out.
    students = [i for i in range(nrows - 1)
                if texts["考号"][i].strip() or texts["姓名"][i].strip()
                or values["班级"][i] is not None
                or any(values[s][i] is not None for s in subjects)]
    texts = {h: [t[i] for i in students] for h, t in texts.items()}
    values = {h: [v[i] for i in students] for h, v in values.items()}
    marks = {h: [v[i] for i in students] for h, v in marks.items()}
    classes = values["班级"]
    n = len(students)

    path = appdir + "/成绩分析.xlsx"
    book = openpyxl.load_workbook(path)
    check = Checker()
    for name in ("成绩排名", "学科分析", "分数段", "图表", "成绩条", "临界生"):
        check.same(f"sheet {name}", name in book.sheetnames, True)

    # 成绩排名
    total = values["总分"]
    grade_rank = rank(total)
    class_rank = [None] * n
    for k in set(c for c in classes if c is not None):
        rows = [i for i in range(n) if classes[i] == k]
        for i, r in zip(rows, rank([total[i] for i in rows])):
            class_rank[i] = r
    subject_rank = {s: rank(values[s]) for s in subjects}
    order = sorted(range(n), key=lambda i: (total[i] is None, -(total[i] or 0), i))
    got = sheet_rows(book["成绩排名"])
    want_heads = (["考号", "姓名", "班级"] + all_subjects + ["年级名次", "班级名次"]
                  + [s + "名次" for s in subjects])
    check.same("成绩排名 headings", got[0] if got else None, want_heads)
    check.same("成绩排名 rows", len(got) - 1, n)
    for row, i in enumerate(order[:max(0, len(got) - 1)], start=1):
        want = ([texts["考号"][i] or None, texts["姓名"][i] or None, classes[i]]
                + [values[s][i] for s in all_subjects]
                + [grade_rank[i], class_rank[i]] + [subject_rank[s][i] for s in subjects])
        for c, (g, w) in enumerate(zip(got[row] + [None] * len(want), want)):
            check.same(f"成绩排名 row {row + 1} {want_heads[c]}", g,
                       float(w) if isinstance(w, (int, float)) and not isinstance(w, bool) else w)

    # 学科分析 and 分数段
    scopes = [(class_column(k), [i for i in range(n) if classes[i] == k])
              for k in range(1, class_count + 1)]
    scopes.append(("合计", list(range(n))))
    figures = sheet_rows(book["学科分析"])
    bands = sheet_rows(book["分数段"])
    check.same("学科分析 rows", len(figures) - 1, len(all_subjects) * len(scopes))
    check.same("分数段 rows", len(bands) - 1, len(all_subjects) * 10)
    averages = {}
    for si, s in enumerate(all_subjects):
        f = full[s]
        band_counts = []
        for ki, (name, rows) in enumerate(scopes):
            vals = [values[s][i] for i in rows if values[s][i] is not None]
            mean = math.fsum(vals) / len(vals) if vals else None
            averages[(s, name)] = mean
            want = [s, name, len(vals), len(rows) - len(vals),
                    max(vals) if vals else None, min(vals) if vals else None, mean,
                    statistics.pstdev(vals) if vals else None,
                    sum(v >= line(f, 0.8) for v in vals), sum(v >= line(f, 0.6) for v in vals),
                    sum(v < line(f, 0.2) for v in vals)]
            r = 1 + si * len(scopes) + ki
            got_row = figures[r] if r < len(figures) else []
            for c, w in enumerate(want):
                g = got_row[c] if c < len(got_row) else None
                check.same(f"学科分析 {s}/{name} {figures[0][c]}", g,
                           float(w) if isinstance(w, (int, float)) else w)
            counts = [0] * 10
            for v in vals:
                counts[9 - min(max(math.floor(v * 10 / f), 0), 9)] += 1
            band_counts.append(counts)
        for b in range(10):
            r = 1 + si * 10 + b
            lo, hi = f * (9 - b) / 10, f * (10 - b) / 10
            label = exact(lo) + ("–" if b == 0 else "–<") + exact(hi)
            want = [s, label] + [float(c[b]) for c in band_counts]
            got_row = bands[r] if r < len(bands) else []
            for c, w in enumerate(want):
                g = got_row[c] if c < len(got_row) else None
                check.same(f"分数段 {s} row {r + 1} col {c + 1}", g, w)

    # 图表: the averages table; the charts and their titles in the package.
    table = sheet_rows(book["图表"])
    for si, s in enumerate(subjects):
        for ki, (name, _) in enumerate(scopes):
            g = table[si + 1][ki + 1] if si + 1 < len(table) and ki + 1 < len(table[si + 1]) else None
            check.same(f"图表 {s}/{name}", g, averages[(s, name)])
    with zipfile.ZipFile(path) as z:
        charts = "".join(z.read(n).decode("utf-8") for n in z.namelist()
                         if n.startswith("xl/charts/chart"))
    for title in (["各班各科平均分"] if subjects else []) + ["年级总分分布", "分数段", "人数"]:
        check.same(f"chart text {title}", title in charts, True)

    # 成绩条 and 临界生: the classes in order, each in sheet order.
    def class_name(k):
        if k is None:
            return "无班级"
        return class_column(int(k)) if k == int(k) and 1 <= k <= 999 else exact(k)
    groups = [[i for i in range(n) if classes[i] == k]
              for k in sorted(set(c for c in classes if c is not None))]
    groups += [[i for i in range(n) if classes[i] is None]]
    groups = [g for g in groups if g]

    slip_heads = ["考号", "姓名", "班级"] + all_subjects + ["班级名次", "年级名次"]
    want_slips, want_breaks, slip_order = [], [], []
    for g in groups:
        for j, i in enumerate(g):
            if want_slips and j % 10 == 0:
                want_breaks.append(len(want_slips))
            cells = [values[s][i] if values[s][i] is not None else marks[s][i]
                     for s in all_subjects]
            want_slips += [slip_heads,
                           [texts["考号"][i] or None, texts["姓名"][i] or None,
                            class_name(classes[i])] + cells + [class_rank[i], grade_rank[i]],
                           []]
            slip_order.append(texts["考号"][i])
    if "成绩条" in book.sheetnames:
        ws = book["成绩条"]
        got = sheet_rows(ws)
        check.same("成绩条 rows", len(got), max(0, len(want_slips) - 1))
        for r, want in enumerate(want_slips[:len(got)]):
            for c, w in enumerate(want):
                g = got[r][c] if c < len(got[r]) else None
                w = float(w) if isinstance(w, (int, float)) else w
                check.same(f"成绩条 row {r + 1} col {c + 1}", g, w)
            if not want:
                check.same(f"成绩条 row {r + 1} empty", all(v is None for v in got[r]), True)
        check.same("成绩条 page breaks", [b.id for b in ws.row_breaks.brk], want_breaks)

    margin = number_value(ini.get("临界分差", "")) if ini.get("临界分差", "").strip() else 10
    present = sorted((t for t in total if t is not None), reverse=True)
    lines = []
    for key in ("成绩项目1", "成绩项目2"):
        top = number_value(ini.get(key, ""))
        if top >= 1 and present:
            lines.append(("前" + exact(top) + "名", present[min(math.trunc(top), len(present)) - 1]))
    lines += [("优秀", line(full["总分"], 0.8)), ("及格", line(full["总分"], 0.6))]
    want_near, near_order = [], []
    for g in groups:
        for name, at in lines:
            below = [i for i in g if total[i] is not None and at - margin <= total[i] < at]
            above = [i for i in g if total[i] is not None and at <= total[i] < at + margin]
            below.sort(key=lambda i: -total[i])
            above.sort(key=lambda i: total[i])
            for where, rows in (("线下", below), ("线上", above)):
                for i in rows:
                    want_near.append([class_name(classes[i]), name, float(at), where,
                                      round(abs(total[i] - at), 2), texts["考号"][i] or None,
                                      texts["姓名"][i] or None, float(total[i])])
                    near_order.append(texts["考号"][i])
    if "临界生" in book.sheetnames:
        got = sheet_rows(book["临界生"])
        check.same("临界生 headings", got[0] if got else None,
                   ["班级", "分数线", "线", "位置", "分差", "考号", "姓名", "总分"])
        check.same("临界生 rows", len(got) - 1, len(want_near))
        for r, want in enumerate(want_near[:max(0, len(got) - 1)], start=1):
            for c, w in enumerate(want):
                g = got[r][c] if c < len(got[r]) else None
                check.same(f"临界生 row {r + 1} col {c + 1}", g, w)

    for ws in book.worksheets:
        setup = ws.page_setup
        check.same(f"{ws.title} orientation", setup.orientation, "landscape")
        full_size = ws.title in ("成绩排名", "成绩条")
        check.same(f"{ws.title} fit to page", bool(ws.sheet_properties.pageSetUpPr.fitToPage),
                   not full_size)
        if ws.title != "成绩条":
            check.same(f"{ws.title} frozen", ws.freeze_panes, "A2")
            check.same(f"{ws.title} repeated rows", ws.print_title_rows in ("1:1", "$1:$1"), True)
        header = ws.oddHeader
        check.same(f"{ws.title} header", (header.left.text, header.center.text),
                   (exam.replace("&", "&&"), ws.title))
    check.same("成绩排名 grid lines", book["成绩排名"].print_options.gridLines, True)

    if printed:
        with open(printed, encoding="utf-8") as f:
            pages = f.read().split("\f")
        pages = [p for p in pages if p.strip()]
        for k, page in enumerate(pages, start=1):
            check.same(f"printed page {k} names the exam", exam in page, True)
        ids = set(texts["考号"])

        def ids_on(page):
            return [w for w in page.split() if w in ids]
        slips = [p for p in pages if "成绩条" in p]
        for k, page in enumerate(slips, start=1):
            check.same(f"成绩条 page {k}: a heading per slip", page.count("班级名次"),
                       len(ids_on(page)))
        check.same("成绩条 printed", [w for p in slips for w in ids_on(p)], slip_order)
        near = [p for p in pages if "临界生" in p]
        check.same("临界生 printed", [w for p in near for w in ids_on(p)], near_order)

    for p in check.problems[:50]:
        print(p)
    print(f"{n} students, {len(all_subjects)} subjects, {len(check.problems)} differences")
    sys.exit(1 if check.problems else 0)


if __name__ == "__main__":
    main()
