#!/usr/bin/python3
"""Makes the sample grade of examples/: 初二期中成绩.xls, the scores of a grade of
seven classes in all nine subjects (a few absent students marked 缺考, 总分 per
student), written with xlwt, and sys.ini, the settings that go with it, written
by chengji-cli apply itself (so it is the program's own GBK file).

    /usr/bin/python3 examples/make_example.py [path/to/chengji-cli]

The data is fixed by a seed; run it again only to change the sample.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SUBJECTS = ["语文", "数学", "英语", "物理", "思品", "历史", "地理", "生物", "化学"]
FULL_MARKS = {"语文": 120, "数学": 120, "英语": 120, "物理": 100, "思品": 100,
              "历史": 100, "地理": 100, "生物": 100, "化学": 100}
FAMILY = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤"
GIVEN = "伟芳娜秀敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红建文辉力鹏宇浩然子涵欣怡梓轩雨泽思远佳琪俊杰晨曦一鸣嘉怡"


def name(rng):
    given = "".join(rng.choice(GIVEN) for _ in range(rng.choice((1, 2))))
    return rng.choice(FAMILY) + given


def main():
    rng = random.Random(2024)
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    heading = ["考号", "姓名", "班级"] + SUBJECTS + ["总分"]
    for c, h in enumerate(heading):
        sheet.write(0, c, h)
    row = 1
    for klass in range(1, 8):
        strength = rng.uniform(-0.06, 0.06)  # classes differ a little
        for seat in range(1, rng.randint(42, 48) + 1):
            ability = rng.gauss(0.68 + strength, 0.14)
            sheet.write(row, 0, f"2024{klass:02d}{seat:02d}")
            sheet.write(row, 1, name(rng))
            sheet.write(row, 2, klass)
            total = 0
            for c, s in enumerate(SUBJECTS, start=3):
                if rng.random() < 0.006:
                    sheet.write(row, c, "缺考")
                    continue
                full = FULL_MARKS[s]
                value = min(full, max(0, round(full * rng.gauss(ability, 0.09))))
                if s == "英语":
                    value = min(full, value + rng.choice((0, 0.5)))
                sheet.write(row, c, value)
                total += value
            sheet.write(row, 3 + len(SUBJECTS), total)
            row += 1
    book.save(os.path.join(HERE, "初二期中成绩.xls"))

    cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/cli/chengji-cli")
    work = tempfile.mkdtemp(prefix="cj_example_")
    try:
        marks = [f"{s}={FULL_MARKS[s]}" for s in SUBJECTS]
        subprocess.run([cli, "--dir", work, "apply", "--subjects", ",".join(SUBJECTS),
                        "--full-mark", *marks, "--classes", "7", "--top", "70,140"],
                       check=True)
        shutil.copy(os.path.join(work, "sys.ini"), os.path.join(HERE, "sys.ini"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
