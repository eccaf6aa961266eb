// Writes the template "mufa" that ships with the program: a blank workbook with
// one worksheet, made by our own writer at build time.
//   make_template OUT
#include <iostream>

#include "platform/sheet/automation.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "用法: make_template 输出文件\n";
        return 2;
    }
    cj::SpreadsheetApp app;
    app.Create();
    cj::SpreadsheetWorkbook book;
    book.New(app);
    cj::Status s = book.SaveAs(argv[1]);
    if (!s.ok()) {
        std::cerr << s.error().message << "\n";
        return 1;
    }
    return 0;
}
