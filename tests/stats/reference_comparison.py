#!/usr/bin/python3
"""An independent computation of the comparison of two exams, to check the
sheets 进退步, 班级对比 and 对比说明 of an analysis workbook.

    reference_comparison.py NOW BEFORE ANALYSIS.xlsx CLASSES N1 N2 FULLMARKS

NOW and BEFORE are score workbooks (Sheet1: 考号, 姓名, 班级, subjects, 总分),
read with xlrd or openpyxl and the score rules of reference_summary.py;
FULLMARKS is "语文=120,数学=120,…" for the subjects of both. Ranks and class
figures come from pandas. Prints each difference and exits 1 when there is one.

What the office expects:
- Matching: by 考号 (trimmed) when at least half of this exam's 考号 stand once
  in each exam with the same 姓名 (blanks anywhere ignored, ideographic ones
  too); a 考号 once in each exam for two names is listed and not matched. The
  rest by 姓名 and class, then by 姓名 alone, where the key stands once in each
  whole exam. Fewer than half of this exam's students matched: nothing compared.
- 进退步: every student of this exam; ranks as RANK (1, 2, 2, 4) by 总分 in the
  grade and in the class, per subject of both exams in the grade; 名次变化 =
  the earlier rank minus this one. Class by class, no class last, the largest
  rise first, those without a change after; a page break before each class.
- 班级对比: per subject of both (and 总分), per class 1 … CLASSES and 合计: the
  mean, the mean over the grade's mean, the shares of the scope's students at
  or above 80 % and 60 % of that exam's full mark, and the scope's students at
  or above the grade's N1-th and N2-th best score (this exam's N in both).
"""
import math
import os
import sys

import openpyxl
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference_summary import BLANKS, class_of, line, score, score_sheet  # noqa: E402
from reference_analysis import text_of  # noqa: E402


def read_exam(path):
    sheet = score_sheet(path)
    headings = [text_of(cell) for cell in sheet.row(0)]
    subjects = headings[headings.index("班级") + 1:headings.index("总分")]
    rows = []
    for r in range(1, sheet.nrows):
        cell = {h: sheet.cell(r, c) for c, h in enumerate(headings) if c < sheet.row_len(r)}
        klass = class_of(cell["班级"])
        rows.append({
            "考号": text_of(cell["考号"]),
            "姓名": text_of(cell["姓名"]),
            "key_number": text_of(cell["考号"]).strip(BLANKS),
            "key_name": "".join(ch for ch in text_of(cell["姓名"]) if ch not in BLANKS),
            "班级": int(klass) if klass is not None else None,
            **{s: score(cell[s]) for s in subjects + ["总分"]},
        })
    frame = pd.DataFrame(rows)
    frame["班级"] = frame["班级"].astype("Int64")
    return frame, subjects


def match(now, before):
    """The earlier row of each row of `now` (None when not found), the counts per rule,
    whether 考号 applied, and the 考号 clashes."""
    def once(frame, column):
        counts = frame[column][frame[column] != ""].value_counts()
        return {k: frame.index[frame[column] == k][0] for k, n in counts.items() if n == 1}
    a_num, b_num = once(now, "key_number"), once(before, "key_number")
    numbered = int((now["key_number"] != "").sum())
    pairs, clashes = {}, []
    for number, i in a_num.items():
        j = b_num.get(number)
        if j is None:
            continue
        if now.at[i, "key_name"] == before.at[j, "key_name"]:
            pairs[i] = j
        else:
            clashes.append(number)
    by_number = len(pairs) > 0 and 2 * len(pairs) >= numbered
    partner, taken, counts = {}, set(), [0, 0, 0]
    if by_number:
        partner.update(pairs)
        taken.update(pairs.values())
        counts[0] = len(pairs)
    else:
        clashes = []

    def key_pass(rule, key):
        a = now.apply(key, axis=1)
        b = before.apply(key, axis=1)
        a_once = a[a.notna()].value_counts()
        b_once = b[b.notna()].value_counts()
        for i in now.index:
            k = a[i]
            if i in partner or k is None or a_once.get(k) != 1 or b_once.get(k) != 1:
                continue
            j = b.index[b == k][0]
            if j not in taken:
                partner[i] = j
                taken.add(j)
                counts[rule] += 1

    key_pass(1, lambda r: None if r["key_name"] == "" or pd.isna(r["班级"])
             else r["key_name"] + "|" + str(r["班级"]))
    key_pass(2, lambda r: None if r["key_name"] == "" else r["key_name"])
    return partner, counts, by_number, clashes


def ranks(frame, column, by_class=False):
    values = frame[column].astype(float)
    if by_class:
        return values.groupby(frame["班级"]).rank(method="min", ascending=False)
    return values.rank(method="min", ascending=False)


class Checker:
    def __init__(self):
        self.problems = []

    def same(self, where, got, want):
        if want is None or (isinstance(want, float) and math.isnan(want)):
            ok = got is None
        elif isinstance(want, (int, float)) and isinstance(got, (int, float)):
            ok = math.isclose(got, want, rel_tol=1e-9, abs_tol=1e-9)
        else:
            ok = got == want
        if not ok:
            self.problems.append(f"{where}: ours {got!r}, reference {want!r}")


def main():
    now_path, before_path, analysis, classes, n1, n2, marks = sys.argv[1:8]
    classes, tops = int(classes), [int(n1), int(n2)]
    full = {k: float(v) for k, v in (item.split("=") for item in marks.split(","))}
    now, now_subjects = read_exam(now_path)
    before, before_subjects = read_exam(before_path)
    shared = [s for s in now_subjects if s in before_subjects]
    partner, counts, by_number, clashes = match(now, before)
    book = openpyxl.load_workbook(analysis)
    check = Checker()

    if 2 * sum(counts) < len(now) or sum(counts) == 0:
        check.same("another grade: sheets", [n for n in book.sheetnames if n in ("进退步", "班级对比")], [])
        return report(check)

    # 进退步
    exams = [now, before]
    grade_rank = [ranks(e, "总分") for e in exams]
    class_rank = [ranks(e, "总分", True) for e in exams]
    subject_rank = {s: [ranks(e, s) for e in exams] for s in shared}
    ws = book["进退步"]
    rows = list(ws.iter_rows(values_only=True))
    headings = ["考号", "姓名", "班级", "总分", "年级名次", "班级名次", "上次总分", "上次年级名次",
                "上次班级名次", "名次变化"] + [s + "名次变化" for s in shared]
    check.same("进退步 headings", list(rows[0]), headings)
    check.same("进退步 rows", len(rows) - 1, len(now))

    def num(x):
        return None if x is None or (isinstance(x, float) and math.isnan(x)) or pd.isna(x) else float(x)

    def change(was, now_):
        return None if num(was) is None or num(now_) is None else float(was - now_)

    expected = {}
    for i in now.index:
        j = partner.get(i)
        row = [now.at[i, "考号"], now.at[i, "姓名"], num(now.at[i, "班级"]), num(now.at[i, "总分"]),
               num(grade_rank[0][i]), num(class_rank[0][i])]
        if j is None:
            row += [None] * (4 + len(shared))
        else:
            row += [num(before.at[j, "总分"]), num(grade_rank[1][j]), num(class_rank[1][j]),
                    change(grade_rank[1][j], grade_rank[0][i])]
            row += [change(subject_rank[s][1][j], subject_rank[s][0][i]) for s in shared]
        expected[(row[0], row[1])] = row
    order_keys = []
    for r, got in enumerate(rows[1:], 2):
        got = [None if v == "" else v for v in got] + [None] * (len(headings) - len(got))
        want = expected.pop((got[0], got[1]), None)
        if want is None:
            check.problems.append(f"进退步 row {r}: no such student {got[:2]}")
            continue
        for c, h in enumerate(headings):
            check.same(f"进退步 row {r} {h}", num(got[c]) if c > 1 else got[c], want[c])
        klass = want[2] if want[2] is not None else math.inf
        order_keys.append((klass, -want[9] if want[9] is not None else math.inf))
    if expected:
        check.problems.append(f"进退步: students missing: {list(expected)}")
    check.same("进退步 order", order_keys, sorted(order_keys))
    class_starts = [r + 2 for r in range(1, len(order_keys)) if order_keys[r][0] != order_keys[r - 1][0]]
    check.same("进退步 page breaks", sorted(b.id for b in ws.row_breaks.brk), [s - 1 for s in class_starts])

    # 班级对比
    ws = book["班级对比"]
    got = {(r[0], r[1]): r for r in ws.iter_rows(min_row=2, values_only=True)}
    scopes = [(k, "一二三四五六七八九"[k - 1] + "班") for k in range(1, classes + 1)] + [(None, "合计")]
    marks_of = [{**{s: full[s] for s in now_subjects}, "总分": sum(full[s] for s in now_subjects)},
                {**{s: full[s] for s in before_subjects}, "总分": sum(full[s] for s in before_subjects)}]
    for subject in shared + ["总分"]:
        for k, name in scopes:
            row = got.get((subject, name))
            if row is None:
                check.problems.append(f"班级对比: no row {subject} {name}")
                continue
            want = []
            for e, exam in enumerate(exams):
                grade = exam[subject].dropna().astype(float)
                scope = exam if k is None else exam[exam["班级"] == k]
                values = scope[subject].dropna().astype(float)
                mean = values.mean() if len(values) else None
                ratio = mean / grade.mean() if mean is not None else None
                size = len(scope)
                excellent = (values >= line(marks_of[e][subject], 0.8)).sum() / size if size else None
                passing = (values >= line(marks_of[e][subject], 0.6)).sum() / size if size else None
                ordered = sorted(grade, reverse=True)
                top = [int((values >= ordered[min(n, len(ordered)) - 1]).sum()) for n in tops]
                want.append((mean, ratio, excellent, passing, top))
            for item in range(4):
                a, b = want[0][item], want[1][item]
                col = 2 + 3 * item
                check.same(f"班级对比 {subject} {name} col {col}", row[col], a)
                check.same(f"班级对比 {subject} {name} col {col + 1}", row[col + 1], b)
                check.same(f"班级对比 {subject} {name} col {col + 2}", row[col + 2],
                           None if a is None or b is None else a - b)
            for t in range(2):
                check.same(f"班级对比 {subject} {name} top {t}", row[14 + 2 * t], want[0][4][t])
                check.same(f"班级对比 {subject} {name} earlier top {t}", row[15 + 2 * t], want[1][4][t])

    # 对比说明
    ws = book["对比说明"]
    note = {}
    for r in ws.iter_rows(min_row=2, values_only=True):  # the counts, before the lists
        if r[0]:
            note.setdefault(r[0], r[1])
    if by_number:
        check.same("对比说明 考号", note.get("按考号对上的学生"), counts[0])
    check.same("对比说明 姓名和班级", note.get("按姓名和班级对上的学生"), counts[1])
    check.same("对比说明 姓名", note.get("按姓名对上的学生"), counts[2])
    check.same("对比说明 only now", note.get("只在本次考试中的学生"), len(now) - len(partner))
    check.same("对比说明 only before", note.get("只在上次考试中的学生"), len(before) - len(partner))
    check.same("对比说明 clashes", note.get("考号相同而姓名不同"), len(clashes))
    listed = [r[1] for r in ws.iter_rows(min_row=2, values_only=True)]
    for number in clashes:
        if number not in listed:
            check.problems.append(f"对比说明: the clash of 考号 {number} is not listed")
    return report(check)


def report(check):
    for p in check.problems:
        print(p)
    return 1 if check.problems else 0


if __name__ == "__main__":
    sys.exit(main())
