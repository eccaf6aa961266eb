#!/usr/bin/python3
"""Prints what xlrd sees in an .xls file, one fact a line, for the C++ tests:

    sheet <index> <name> <rows> <cols>
    cell <sheet> <row> <col> <type> <value>      type: text, number, bool, error, blank
    merge <sheet> <first row> <last row> <first col> <last col>   (inclusive)
    style <sheet> <row> <col> h=<align> b=<l><r><t><b> c=<colours> bold=<0|1> lock=<0|1> fill=<pattern>:<colour> font=<name>/<height>/<colour> fmt=<format>
    width <sheet> <col> <width>
    height <sheet> <row> <height in twips>

Run with Debian's python (/usr/bin/python3), which has xlrd 1.2.
"""
import sys
import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for si, sh in enumerate(book.sheets()):
    print("sheet", si, sh.name, sh.nrows, sh.ncols)
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            t = cell.ctype
            if t == xlrd.XL_CELL_EMPTY:
                continue
            if t == xlrd.XL_CELL_TEXT:
                v = ("text", cell.value)
            elif t == xlrd.XL_CELL_NUMBER:
                v = ("number", repr(cell.value))
            elif t == xlrd.XL_CELL_BOOLEAN:
                v = ("bool", str(cell.value))
            elif t == xlrd.XL_CELL_ERROR:
                v = ("error", str(cell.value))
            else:
                v = ("blank", "")
            print("cell", si, r, c, v[0], v[1])
            xf = book.xf_list[cell.xf_index]
            b = xf.border
            font = book.font_list[xf.font_index]
            print("style", si, r, c,
                  "h=%d" % xf.alignment.hor_align,
                  "b=%d%d%d%d" % (b.left_line_style, b.right_line_style,
                                  b.top_line_style, b.bottom_line_style),
                  "c=%d,%d,%d,%d" % (b.left_colour_index, b.right_colour_index,
                                     b.top_colour_index, b.bottom_colour_index),
                  "bold=%d" % (1 if font.weight >= 700 else 0),
                  "lock=%d" % xf.protection.cell_locked,
                  "fill=%d:%d" % (xf.background.fill_pattern,
                                  xf.background.pattern_colour_index),
                  "font=%s/%d/%d" % (font.name, font.height, font.colour_index),
                  "fmt=%s" % book.format_map[xf.format_key].format_str)
    for (r0, r1, c0, c1) in sh.merged_cells:
        print("merge", si, r0, r1 - 1, c0, c1 - 1)
    for c, info in sorted(sh.colinfo_map.items()):
        print("width", si, c, info.width)
    for r, info in sorted(sh.rowinfo_map.items()):
        if info.has_default_height == 0:
            print("height", si, r, info.height)
