// A zip archive made in memory with libzip, for the tests and fuzzers of the
// .xlsx and .ods readers: parts given by name and content, stored or deflated.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace files_test {

using Parts = std::vector<std::pair<std::string, std::string>>;

inline std::string MakeZip(const Parts& parts, bool deflate = false) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(archive);
    zip_t* zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : parts) {
        zip_source_t* part = zip_source_buffer(zip, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), part, ZIP_FL_ENC_UTF_8);
        // Level 1: the fuzzers make a zip for every input.
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? 1 : 0);
    }
    zip_close(zip);
    std::string bytes;
    zip_stat_t st;
    if (zip_source_open(archive) == 0) {
        if (zip_source_stat(archive, &st) == 0) {
            bytes.resize(st.size);
            zip_source_read(archive, bytes.data(), st.size);
        }
        zip_source_close(archive);
    }
    zip_source_free(archive);
    zip_error_fini(&error);
    return bytes;
}

inline std::string Relation(const std::string& id, const std::string& type,
                            const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

// Minimal .xlsx packages around a sheet's XML (and shared strings, and a
// workbook.xml of its own instead of one naming the sheet).
inline std::string XlsxOf(const std::string& sheetXml, const std::string& sharedStrings = {},
                          const std::string& sheetName = "Sheet1",
                          const std::string& workbookXml = {}, bool deflate = false) {
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    Parts parts = {
        {"xl/workbook.xml", !workbookXml.empty()
                                ? workbookXml
                                : "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                                      "\"><sheets><sheet name=\"" + sheetName +
                                      "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        // Every sheet the usual writers name (rId1 to rId3) is the one sheet.
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
             Relation("rId1", rel + "/worksheet", "worksheets/sheet1.xml") +
             Relation("rId2", rel + "/worksheet", "worksheets/sheet1.xml") +
             Relation("rId3", rel + "/worksheet", "worksheets/sheet1.xml") +
             Relation("rIdS", rel + "/sharedStrings", "sharedStrings.xml") + "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheetXml},
    };
    if (!sharedStrings.empty()) parts.push_back({"xl/sharedStrings.xml", sharedStrings});
    return MakeZip(parts, deflate);
}

inline std::string OdsOf(const std::string& contentXml, bool deflate = false) {
    return MakeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                    {"content.xml", contentXml}},
                   deflate);
}

}  // namespace files_test
