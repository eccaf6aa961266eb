#!/usr/bin/env python3
"""Makes the hostile score files: a few kilobytes each that would cost a reader
without budgets minutes of CPU or gigabytes of memory, or that it would read
wrongly. The hostile test (tests/cli) replays each against chengji-cli.

usage: make_hostile.py OUTPUT_FOLDER

Each sheet holds a plausible grade (考号 姓名 班级 语文 数学 总分) besides its
trick, so that what refuses it is the trick, not the headings. The large parts
are written through zlib piece by piece: making them costs seconds, not their
inflated size in memory.
"""
import os
import warnings
import struct
import sys
import zipfile
import zlib

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
ODS_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')
HEADINGS = ["考号", "姓名", "班级", "语文", "数学", "总分"]
MiB = 1 << 20


def students(n, name="学生"):
    for i in range(n):
        yield [str(20240000 + i), f"{name}{i}", 1 + i % 3, 60 + i, 50 + 7 * i % 50,
               110 + i + 7 * i % 50]


def sheet_rows(n=12, name="学生"):
    def cell(v):
        if isinstance(v, int):
            return f"<c><v>{v}</v></c>"
        return f'<c t="inlineStr"><is><t>{v}</t></is></c>'
    rows = ["<row>" + "".join(cell(h) for h in HEADINGS) + "</row>"]
    rows += ["<row>" + "".join(cell(v) for v in s) + "</row>" for s in students(n, name)]
    return "".join(rows)


def ods_rows(n=12):
    def cell(v):
        if isinstance(v, int):
            return f'<table:table-cell office:value-type="float" office:value="{v}"/>'
        return f'<table:table-cell office:value-type="string"><text:p>{v}</text:p></table:table-cell>'
    rows = ["<table:table-row>" + "".join(cell(h) for h in HEADINGS) + "</table:table-row>"]
    rows += ["<table:table-row>" + "".join(cell(v) for v in s) + "</table:table-row>"
             for s in students(n)]
    return "".join(rows)


def pieces(*parts):
    """Parts of an entry: text, or (text, count) for text repeated."""
    for p in parts:
        if isinstance(p, tuple):
            text, count = p
            chunk = text * max(1, MiB // len(text))
            per = MiB // len(text) or 1
            while count >= per:
                yield chunk
                count -= per
            if count:
                yield text * count
        else:
            yield p


def write_zip(path, entries):
    """entries: (name, parts) with parts as for pieces(); names may repeat."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, parts in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with z.open(info, "w", force_zip64=True) as out:
                for p in pieces(*parts):
                    out.write(p.encode())


def xlsx(path, sheet_parts, workbook_parts=None, extra=()):
    workbook_parts = workbook_parts or [
        f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
        '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>']
    rels = (f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/worksheet" '
            'Target="worksheets/sheet1.xml"/></Relationships>')
    write_zip(path, [("[Content_Types].xml", ["<Types/>"]),
                     ("xl/workbook.xml", workbook_parts),
                     ("xl/_rels/workbook.xml.rels", [rels]),
                     *extra,
                     ("xl/worksheets/sheet1.xml", sheet_parts)])


def sheet(*middle, before=""):
    return [f'<worksheet xmlns="{MAIN}">{before}<sheetData>', sheet_rows(), *middle,
            "</sheetData></worksheet>"]


def ods(path, *middle, after=()):
    content = [f"<office:document-content {ODS_NS}><office:body><office:spreadsheet>"
               '<table:table table:name="Sheet1">', ods_rows(), *middle, "</table:table>",
               *after, "</office:spreadsheet></office:body></office:document-content>"]
    write_zip(path, [("mimetype", ["application/vnd.oasis.opendocument.spreadsheet"]),
                     ("content.xml", content)])


def many_sheets(path, count):
    xlsx(path, sheet(), [f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                         '<sheet name="Sheet1" sheetId="1" r:id="rId1"/>',
                         ("<sheet/>", count), "</sheets></workbook>"])


def zip_of_many_entries(path, count):
    """One local entry and a central directory listing it `count` times under
    as many names, with the zip64 end records the count needs: the directory
    is what a reader without a cap would take into memory."""
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0) + b"x"
    central = bytearray()
    for i in range(count):
        name = b"%x" % i
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0,
                               len(name), 0, 0, 0, 0, 0, 0) + name
    cd_at = len(local)
    end64_at = cd_at + len(central)
    end64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count,
                        len(central), cd_at)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end64_at, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(path, "wb") as f:
        f.write(local + central + end64 + locator + end)


def csv_files(out):
    lines = [",".join(HEADINGS)] + [",".join(map(str, s)) for s in students(30)]
    text = "\r\n".join(lines) + "\r\n" + "20249999,最后一名"
    data = text.encode("utf-8")
    with open(os.path.join(out, "csv-utf8-cut-mid-char.csv"), "wb") as f:
        f.write(data[:-1])  # the last character cut inside its bytes
    lines = [",".join(HEADINGS)] + [",".join(map(str, s)) for s in students(30)]
    lines[6] = lines[6].replace("学生5", "学\0生5")
    with open(os.path.join(out, "csv-utf16-nul.csv"), "wb") as f:
        f.write("\ufeff".encode("utf-16-le") + "\r\n".join(lines).encode("utf-16-le"))


def main(out):
    warnings.simplefilter("ignore")  # the duplicate name is the point
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    # One comment or attribute of many megabytes: an XML parser fed in
    # pieces scans the unfinished token again at every piece.
    xlsx(p("token-comment-64MB.xlsx"), sheet("<!--", ("x", 64 * MiB), "-->"))
    xlsx(p("token-comment-256MB.xlsx"), sheet("<!--", ("x", 256 * MiB), "-->"))
    xlsx(p("token-attribute-64MB.xlsx"),
         sheet('<row><c r="A20" x="', ("x", 64 * MiB), '"><v>1</v></c></row>'))
    # A million (sixty million) empty sheets or tables.
    many_sheets(p("sheets-1M.xlsx"), 1_000_000)
    many_sheets(p("sheets-60M.xlsx"), 60_000_000)
    ods(p("tables-1M.ods"), after=[("<table:table/>", 1_000_000)])
    ods(p("tables-36M.ods"), after=[("<table:table/>", 36_000_000)])
    # A long office:string-value in a cell repeated 256 times.
    for mb in (4, 100):
        ods(p(f"ods-stringvalue-{mb}MB-x256.ods"),
            '<table:table-row><table:table-cell office:value-type="string" '
            'table:number-columns-repeated="256" office:string-value="', ("x", mb * MiB),
            '"/></table:table-row>')
    # A thousand sheets, each claiming the largest sheet in <dimension>.
    xlsx(p("dimension-1000sheets.xlsx"), sheet(before='<dimension ref="A1:IV65536"/>'),
         [f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>',
          "".join(f'<sheet name="Sheet{i}" sheetId="{i}" r:id="rId1"/>' for i in range(1, 1001)),
          "</sheets></workbook>"])
    # Two entries of one name: the first, which a reader takes, is not the
    # one a spreadsheet program shows.
    evil = [f'<worksheet xmlns="{MAIN}"><sheetData>', sheet_rows(3, "恶意"),
            "</sheetData></worksheet>"]
    xlsx(p("zip-dup-names-evil-first.xlsx"), sheet(),
         extra=[("xl/worksheets/sheet1.xml", evil)])
    zip_of_many_entries(p("zip-2M-entries.xlsx"), 2_000_000)
    csv_files(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
