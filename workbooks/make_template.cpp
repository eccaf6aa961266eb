// Writes the template "mufa" that ships with the program: a blank workbook with
// one worksheet and the summary's page setup, made by our own writer at build
// time.
//   make_template OUT
#include <iostream>

#include "platform/xls/workbook.h"
#include "workbooks/summary.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "用法: make_template 输出文件\n";
        return 2;
    }
    xls::Workbook book;
    book.add_sheet("Sheet1").set_page_setup(cj::SummaryPageSetup());
    cj::Status s = xls::WriteWorkbook(book, argv[1]);
    if (!s.ok()) {
        std::cerr << s.error().message << "\n";
        return 1;
    }
    return 0;
}
