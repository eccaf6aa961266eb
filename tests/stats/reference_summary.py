#!/usr/bin/python3
"""An independent computation of the summary sheet, to check a processing run.

    reference_summary.py APPDIR SCORES.xls SUBJECTS

reads the score workbook with xlrd (an .xlsx with openpyxl), the settings from APPDIR/sys.ini (GBK) and
the subject order SUBJECTS (comma separated, as the run had them), computes
every value cell of sheet 成绩 and compares it with APPDIR/汇总成绩.xls. Prints
each difference and exits 1 when there is one.

The rules, as the office states them: a score is a number, or a text that is a
number (blanks around it allowed); anything else (缺考) and an empty cell are no
score (a column must hold mostly scores; a truth value counts as 1 or 0). A class is the rows whose 班级 equals its number; the whole grade is every
row. Averages and counts use the scores present. The size of a class is its
rows; the size of the grade is the number of 语文 scores when 语文 is one of
the subjects, else the number of rows with a class number, and for each subject
at least the number of its scores. Lines are 80 %, 60 % and 20 % of the full
mark (a score on a line counts as reaching it; low is strictly below). The
cut-off of the best N is the N-th best score of the grade (the lowest score
when fewer have one). Figures show at most two decimals, halves away from zero.
"""
import math
import re
import sys
from decimal import ROUND_HALF_UP, Decimal

import xlrd


def exact(v):
    """The shortest text that reads back as the same double, without ".0"."""
    return str(int(v)) if v == int(v) and abs(v) < 1e15 else repr(v)


# Cell kinds as xlrd names them, for the cells openpyxl reads.
XLSX_ERRORS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"}


class XlsxCell:
    def __init__(self, value):
        import datetime
        if isinstance(value, datetime.datetime):  # a date shows as its serial number
            value = (value - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
        self.value = "" if value is None else value
        if value is None:
            self.ctype = xlrd.XL_CELL_EMPTY
        elif isinstance(value, bool):
            self.ctype = xlrd.XL_CELL_BOOLEAN
        elif isinstance(value, (int, float)):
            self.ctype = xlrd.XL_CELL_NUMBER
        elif value in XLSX_ERRORS:
            self.ctype = xlrd.XL_CELL_ERROR
        else:
            self.ctype = xlrd.XL_CELL_TEXT


class XlsxSheet:
    """The few parts of an xlrd sheet the computation uses, over openpyxl."""

    def __init__(self, path):
        import openpyxl
        book = openpyxl.load_workbook(path, data_only=True)
        sheet = book["Sheet1"]
        self.rows = [[XlsxCell(v) for v in row] for row in sheet.iter_rows(values_only=True)]
        self.nrows = len(self.rows)
        # As xlrd gives them: (first row, row after, first column, column after).
        self.merged_cells = [(m.min_row - 1, m.max_row, m.min_col - 1, m.max_col)
                             for m in sheet.merged_cells.ranges]

    def row(self, r):
        return self.rows[r]

    def row_len(self, r):
        return len(self.rows[r])

    def cell(self, r, c):
        return self.rows[r][c]


def score_sheet(path):
    with open(path, "rb") as f:
        is_zip = f.read(4) == b"PK\x03\x04"
    if is_zip:
        return XlsxSheet(path)
    return xlrd.open_workbook(path, formatting_info=True).sheet_by_name("Sheet1")


def heading_name(text, names):
    """A heading with a bracketed note ("语文(120分)", "数学（150）") reads as its name."""
    m = re.fullmatch(r"\s*(\S+?)\s*[(（].*[)）]\s*", text)
    return m.group(1) if m and m.group(1) in names else text


def spread_merged_classes(sheet, heads):
    """A 班级 merged down rows belongs to each row of the range that holds
    anything else; rows that hold nothing else stay empty."""
    if "班级" not in heads:
        return {}
    c = heads.index("班级")
    given = {}
    for rlo, rhi, clo, chi in getattr(sheet, "merged_cells", []):
        if clo != c or rlo == 0 or rhi - rlo < 2:
            continue
        top = sheet.cell(rlo, c)
        for r in range(rlo + 1, min(rhi, sheet.nrows)):
            row = sheet.row(r)
            own = c < len(row) and str(row[c].value).strip(BLANKS) != ""
            other = any(str(row[i].value).strip(BLANKS) != ""
                        for i in range(len(row)) if not clo <= i < chi)
            if other and not own:
                given[r] = top
    return given

NUMBER = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")
LEADING_NUMBER = re.compile(r"[ \t\r\n]*([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)")
BLANKS = " \t\r\n\v\f\u3000\u00a0"


def number_value(text):
    """The number a settings text starts with; 0 when none ("" -> 0, "7.9" -> 7.9)."""
    m = LEADING_NUMBER.match(text or "")
    return float(m.group(1)) if m else 0.0


def fmt(v):
    d = Decimal("%.15g" % v).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)
    s = format(d, "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def line(full, factor):
    return float("%.15g" % (full * factor))


FULL_WIDTH = str.maketrans("０１２３４５６７８９．＋－", "0123456789.+-")
NUMERALS = "零〇一二两三四五六七八九十百"


def score(cell):
    if cell.ctype == xlrd.XL_CELL_NUMBER:
        return float(cell.value)
    if cell.ctype == xlrd.XL_CELL_TEXT:
        t = cell.value.translate(FULL_WIDTH).strip(BLANKS)
        return float(t) if NUMBER.fullmatch(t) else None
    return None  # empty, truth values, errors


def chinese_number(s):
    """三 -> 3, 十一 -> 11, 二十 -> 20, 一百零一 -> 101; None for 二三 and the like."""
    total, digit = 0, None
    for ch in s:
        if ch in "十百":
            total += (1 if digit is None else digit) * (10 if ch == "十" else 100)
            digit = None
        else:
            if digit:
                return None
            digit = 2 if ch == "两" else 0 if ch in "零〇" else "零一二三四五六七八九".index(ch)
    return total + (digit or 0) if s else None


def class_of(cell):
    if cell.ctype != xlrd.XL_CELL_TEXT:
        return score(cell)
    plain = score(cell)
    if plain is not None:
        return plain
    t = cell.value.translate(FULL_WIDTH)
    arabic = re.findall(r"[0-9]+", t)
    if arabic:
        return float(arabic[0]) if len(arabic) == 1 else None
    if "班" in t:
        before = re.search("[" + NUMERALS + "]*$", t[:t.index("班")]).group(0)
        for i in range(len(before)):
            v = chinese_number(before[i:])
            if v is not None:
                return float(v)
    runs = re.findall("[" + NUMERALS + "]+", t)
    return float(chinese_number(runs[0])) if len(runs) == 1 and chinese_number(runs[0]) is not None else None


def read_ini(path):
    values = {}
    section = None
    with open(path, "rb") as f:
        for raw in f.read().decode("gbk").splitlines():
            raw = raw.strip()
            if raw.startswith("[") and raw.endswith("]"):
                section = raw[1:-1].strip()
            elif "=" in raw and section == "学科状态":
                k, v = raw.split("=", 1)
                values.setdefault(k.strip(), v.strip())
    return values


def class_column(k):
    digits = "零一二三四五六七八九"
    if k < 10:
        return digits[k] + "班"
    tens, ones = divmod(k, 10)
    return ("" if tens == 1 else digits[tens]) + "十" + (digits[ones] if ones else "") + "班"


def expected_summary(scores_path, ini, subjects, summary_rows):
    sheet = score_sheet(scores_path)
    heads = [str(c.value) for c in sheet.row(0)]
    names = set(subjects + ["总分", "班级"])
    heads = [h if heading_name(h, names) in heads else heading_name(h, names) for h in heads]
    given = spread_merged_classes(sheet, heads)
    columns = {}
    for i, h in enumerate(heads):
        read = class_of if h == "班级" else score

        def cell(r):
            if h == "班级" and r in given:
                return given[r]
            return sheet.cell(r, i) if i < sheet.row_len(r) else None
        columns.setdefault(h, [read(cell(r)) if cell(r) is not None else None
                               for r in range(1, sheet.nrows)])

    # A row without 考号, 姓名, class and subject score is no student.
    def filled(h, r):
        if h not in heads:
            return False
        c = heads.index(h)
        return c < sheet.row_len(r + 1) and str(sheet.cell(r + 1, c).value).strip(BLANKS) != ""
    for r in range(sheet.nrows - 1):
        if not (filled("考号", r) or filled("姓名", r) or columns["班级"][r] is not None
                or any(columns[s][r] is not None for s in subjects)):
            for col in columns.values():
                col[r] = None
    classes = columns["班级"]
    class_count = max(0, math.trunc(number_value(ini.get("班级数", ""))))
    top_texts = [ini.get("成绩项目1", ""), ini.get("成绩项目2", "")]
    labels = ["前" + t + "名" for t in top_texts]

    # The rows of the summary: (科目, 项目) with 前…名 rows relabelled in order.
    items = [list(r) for r in summary_rows]
    pattern_rows = [i for i, (_, item) in enumerate(items)
                    if len(item) >= 2 and item.startswith("前") and item.endswith("名")]
    for n, i in enumerate(pattern_rows):
        items[i][1] = labels[n % 2]
    cells = {}

    def write(subject, item, field, text):
        for i, (s, it) in enumerate(items):
            if s == subject and it == item:
                cells[(i, field)] = text
                return
        raise SystemExit(f"no summary row {subject}/{item}")

    if "语文" in subjects:
        grade_size = sum(v is not None for v in columns["语文"])
    else:
        grade_size = sum(v is not None for v in classes)
    for s in subjects + ["总分"]:
        col = columns[s]
        full = number_value(ini.get(s + "满分", ""))
        present = sorted((v for v in col if v is not None), reverse=True)
        scopes = [(class_column(k), [i for i, c in enumerate(classes) if c == k])
                  for k in range(1, class_count + 1)]
        scopes.append(("合计", list(range(len(col)))))
        for field, rows in scopes:
            vals = [col[i] for i in rows if col[i] is not None]
            write(s, "人平分", field, fmt(math.fsum(vals) / len(vals)) if vals else "")
            for label, text in zip(labels, top_texts):
                if present:
                    steps = math.trunc(number_value(text) - 1.0)
                    cut = present[min(max(steps, 0), len(present) - 1)]
                    band, count = "≥" + exact(cut), sum(v >= cut for v in vals)
                else:
                    band, count = "", 0
                if field != "合计":  # the band stands beside the classes' counts
                    write(s, label, "分数段", band)
                write(s, label, field, str(count))
            # The grade's size is at least the subject's own scores.
            size = len(rows) if field != "合计" else max(grade_size, len(vals))
            if size == 0:
                continue
            e = sum(v >= line(full, 0.8) for v in vals) / size
            p = sum(v >= line(full, 0.6) for v in vals) / size
            low = sum(v < line(full, 0.2) for v in vals) / size
            z = sum(v > 0 for v in vals) / size
            for item, fraction in (("优秀率", e), ("及格率", p), ("低分率", low)):
                write(s, item, field, fmt(fraction * 100) + "%")
            write(s, "综合指数", field, fmt((z + e + p - low) / 3.0))
    return items, cells, class_count


def main():
    appdir, scores_path, subjects = sys.argv[1], sys.argv[2], sys.argv[3]
    subjects = [s for s in subjects.split(",") if s]
    ini = read_ini(appdir + "/sys.ini")
    summary = xlrd.open_workbook(appdir + "/汇总成绩.xls").sheet_by_name("成绩")
    heads = [str(c.value) for c in summary.row(0)]
    rows = [(str(summary.cell_value(r, 0)), str(summary.cell_value(r, 2)))
            for r in range(1, summary.nrows)]
    items, cells, class_count = expected_summary(scores_path, ini, subjects, rows)
    fields = ["分数段"] + [class_column(k) for k in range(1, class_count + 1)] + ["合计"]
    problems = []
    for i, (s, item) in enumerate(items):
        if rows[i][1] != item:
            problems.append(f"row {i + 2} 项目: {rows[i][1]!r}, expected {item!r}")
        for f in fields:
            c = heads.index(f)
            got = summary.cell_value(i + 1, c) if c < summary.row_len(i + 1) else ""
            want = cells.get((i, f), "")
            if got != want:
                problems.append(f"row {i + 2} {s}/{item} {f}: {got!r}, expected {want!r}")
    for p in problems:
        print(p)
    print(f"{len(items)} rows compared, {len(problems)} differences")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
