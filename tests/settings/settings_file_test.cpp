// ReadSetting and WriteSetting against sys.ini files as the Windows version and
// hand editing leave them: GBK bytes, UTF-8 from a text editor, CRLF or LF,
// blanks, quotes, comments, other sections, damaged bytes.
#include "settings/settings_file.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/temp_dir.h"

namespace cj {
namespace {

using cj::testing::TempDir;

// Converts UTF-8 test text to GBK bytes. value() is unchecked, so only text GBK can hold may be
// passed.
std::string Gbk(const std::string& utf8) {
    return Utf8ToGbk(utf8).value();
}

// Writes the bytes unconverted, so damaged or mixed encodings reach disk exactly as given.
void Put(const TempDir& dir, const std::string& bytes) {
    std::ofstream(dir.path() / "sys.ini", std::ios::binary) << bytes;
}

std::string Get(const TempDir& dir) {
    std::ifstream in(dir.path() / "sys.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A missing file or missing folder reads as an empty value rather than an error.
TEST(ReadSetting, MissingFileReadsEmpty) {
    TempDir dir;
    EXPECT_EQ(ReadSetting(dir.str(), "语文"), "");
    EXPECT_EQ(ReadSetting(dir.str() + "/no/such/folder", "语文"), "");
}

// The cases cover profile-file rules. Section and key match ignoring ASCII case only. Blanks
// around names and values are trimmed, and one matching pair of quotes is removed. The first
// matching section and the first matching key win. Lines starting with ';' or lacking '=' are
// skipped. A damaged byte spoils only its own line, or turns into a replacement sequence inside
// the value instead of failing the read.
TEST(ReadSetting, ProfileFileRules) {
    struct Case {
        const char* what;
        std::string file;  // bytes on disk
        std::string section, key, expected;
    } cases[] = {
        // 学科状态 / 语文 / 是 as the Windows version writes them.
        {"GBK bytes", "[\xD1\xA7\xBF\xC6\xD7\xB4\xCC\xAC]\r\n\xD3\xEF\xCE\xC4=\xCA\xC7\r\n",
         "学科状态", "语文", "是"},
        {"LF and no final line end", Gbk("[学科状态]\n数学=否\n语文满分=120"), "学科状态",
         "语文满分", "120"},
        {"ASCII case ignored", "[Sect]\r\nKey=v\r\n", "sECT", "kEY", "v"},
        {"blanks trimmed", Gbk("  [ 学科状态 ]  \r\n \t语文满分 \t=  120 \t\r\n"), "学科状态",
         "语文满分", "120"},
        {"quotes removed", Gbk("[学科状态]\r\n语文=\"是\"\r\n"), "学科状态", "语文", "是"},
        {"blanks inside quotes kept", "[s]\r\nk=\" a \"\r\n", "s", "k", " a "},
        {"a lone quote stays", "[s]\r\nk=\"a\r\n", "s", "k", "\"a"},
        {"value holds '='", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
        {"empty value", Gbk("[学科状态]\r\n语文满分=\r\n"), "学科状态", "语文满分", ""},
        {"key of another section", Gbk("[其他]\r\n语文=是\r\n[学科状态]\r\n数学=是\r\n"),
         "学科状态", "语文", ""},
        {"key before any section", Gbk("语文=是\r\n[学科状态]\r\n"), "学科状态", "语文", ""},
        {"first section of a name wins",
         Gbk("[学科状态]\r\n语文=否\r\n[x]\r\n[学科状态]\r\n语文=是\r\n"), "学科状态", "语文",
         "否"},
        {"first key wins", Gbk("[学科状态]\r\n语文=否\r\n语文=是\r\n"), "学科状态", "语文", "否"},
        {"comment line", Gbk("[学科状态]\r\n;语文=是\r\n"), "学科状态", "语文", ""},
        {"line without '='", Gbk("[学科状态]\r\n语文\r\n"), "学科状态", "语文", ""},
        {"missing section", Gbk("[其他]\r\n语文=是\r\n"), "学科状态", "语文", ""},
        // 癩 is B0 5D in GBK: its trail byte is ']'.
        {"GBK trail byte ']'", Gbk("[成绩癩]\r\n班级数=7\r\n"), "成绩癩", "班级数", "7"},
        {"damaged bytes on another line",
         Gbk("[学科状态]\r\n") + "\xFF\xFE=1\r\n\x81\r\n" + Gbk("语文=是\r\n"), "学科状态", "语文",
         "是"},
        {"damaged bytes inside the value", Gbk("[学科状态]\r\n班级数=7") + "\xFF\r\n", "学科状态",
         "班级数", "7\xEF\xBF\xBD"},
        {"not text at all", std::string("\0\x01\xFF[\x80", 5), "学科状态", "语文", ""},
        // Saved by a text editor.
        {"UTF-8 with BOM", "\xEF\xBB\xBF[学科状态]\r\n语文=是\r\n", "学科状态", "语文", "是"},
        {"UTF-8 without BOM", "[学科状态]\n班级数=7\n语文满分=120\n", "学科状态", "语文满分",
         "120"},
        {"BOM on ASCII only", "\xEF\xBB\xBF[s]\r\nk=v\r\n", "s", "k", "v"},
        // What an apply appended to a UTF-8 file before UTF-8 was recognised: the
        // first section, in UTF-8, wins.
        {"UTF-8 section then a GBK one",
         "[学科状态]\r\n语文=是\r\n" + Gbk("[学科状态]\r\n语文=否\r\n"), "学科状态", "语文", "是"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Put(dir, c.file);
        EXPECT_EQ(ReadSetting(dir.str(), c.key, c.section), c.expected) << c.what;
    }
}

// Replacement keeps everything up to and including '=' on the old line, spacing included: " 语文 = 是
// " becomes " 语文 =否". A new key goes after the last key of its section, before blank lines. A new
// section is appended in the file's own line ending. A missing final line end is added first:
// "[x]\na=1" becomes "[x]\na=1\n" followed by the LF section.
TEST(WriteSetting, ChangesOnlyItsOwnLine) {
    struct Case {
        const char* what;
        std::string before;  // bytes on disk
        std::string section, key, value;
        std::string after;
    } cases[] = {
        {"replace, CRLF and other lines kept",
         Gbk("; 设置\r\n[其他]\r\n语文=否\r\n\r\n[学科状态]\r\n 语文 = 是 \r\n数学=是\r\n"),
         "学科状态", "语文", "否",
         Gbk("; 设置\r\n[其他]\r\n语文=否\r\n\r\n[学科状态]\r\n 语文 =否\r\n数学=是\r\n")},
        {"new key after the last key of its section, LF kept",
         Gbk("[学科状态]\n语文=是\n\n[其他]\na=1\n"), "学科状态", "数学", "是",
         Gbk("[学科状态]\n语文=是\n数学=是\n\n[其他]\na=1\n")},
        {"new section at the end of a file without final line end", "[x]\na=1", "学科状态", "语文",
         "是", "[x]\na=1\n" + Gbk("[学科状态]\n语文=是\n")},
        {"empty section at the very end", Gbk("[学科状态]"), "学科状态", "语文", "是",
         Gbk("[学科状态]\r\n语文=是\r\n")},
        {"ASCII case ignored, spelling in the file kept", "[ABC]\r\nKey=1\r\n", "abc", "KEY", "2",
         "[ABC]\r\nKey=2\r\n"},
        {"empty value", Gbk("[学科状态]\r\n语文满分=120\r\n"), "学科状态", "语文满分", "",
         Gbk("[学科状态]\r\n语文满分=\r\n")},
        {"GBK trail byte ']' in a section name", Gbk("[成绩癩]\r\nk=1\r\n"), "成绩癩", "k", "2",
         Gbk("[成绩癩]\r\nk=2\r\n")},
        // A UTF-8 file stays UTF-8, its byte order mark kept, with one section.
        {"UTF-8 with BOM, replace", "\xEF\xBB\xBF[学科状态]\r\n语文=是\r\n", "学科状态", "语文",
         "否", "\xEF\xBB\xBF[学科状态]\r\n语文=否\r\n"},
        {"UTF-8 without BOM, new key in its section", "; 设置\n[学科状态]\n语文=是\n[其他]\na=1\n",
         "学科状态", "班级数", "7", "; 设置\n[学科状态]\n语文=是\n班级数=7\n[其他]\na=1\n"},
        {"UTF-8 with BOM, new section", "\xEF\xBB\xBF[其他]\r\n", "学科状态", "语文满分", "120",
         "\xEF\xBB\xBF[其他]\r\n[学科状态]\r\n语文满分=120\r\n"},
        {"BOM alone", "\xEF\xBB\xBF", "学科状态", "语文", "是",
         "\xEF\xBB\xBF[学科状态]\r\n语文=是\r\n"},
        {"ASCII only goes on in GBK", "[s]\r\nk=1\r\n", "学科状态", "语文", "是",
         "[s]\r\nk=1\r\n" + Gbk("[学科状态]\r\n语文=是\r\n")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Put(dir, c.before);
        ASSERT_TRUE(WriteSetting(dir.str(), c.key, c.value, c.section).ok()) << c.what;
        EXPECT_EQ(Get(dir), c.after) << c.what;
        // Each write must read back to the value just written.
        EXPECT_EQ(ReadSetting(dir.str(), c.key, c.section), c.value) << c.what;
    }
}

// With no section argument the default section is used, and the new file is GBK with CRLF.
TEST(WriteSetting, CreatesTheFileInGbk) {
    TempDir dir;
    ASSERT_TRUE(WriteSetting(dir.str(), "语文", "是").ok());
    EXPECT_EQ(Get(dir), "[\xD1\xA7\xBF\xC6\xD7\xB4\xCC\xAC]\r\n\xD3\xEF\xCE\xC4=\xCA\xC7\r\n");
    ASSERT_TRUE(WriteSetting(dir.str(), "语文满分", "120").ok());
    ASSERT_TRUE(WriteSetting(dir.str(), "语文", "否").ok());
    EXPECT_EQ(ReadSetting(dir.str(), "语文"), "否");
    EXPECT_EQ(ReadSetting(dir.str(), "语文满分"), "120");
    // No temporary files are left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Values and keys that would break the line structure or cannot be held in GBK are refused with
// Invalid and "设置没有保存". The existing file is left byte for byte.
TEST(WriteSetting, RefusesAndChangesNothing) {
    const std::string before = Gbk("[学科状态]\r\n语文=是\r\n");
    struct Case {
        const char* what;
        std::string key, value;
    } cases[] = {
        {"character outside GBK", "语文", "是\xF0\x9F\x98\x80"},
        {"not UTF-8", "语文", "\xFF"},
        {"line break in the value", "语文", "是\r\n数学=是"},
        {"'=' in the key", "a=b", "1"},
        {"empty key", "", "1"},
        {"key that reads as a section", "[x", "1"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Put(dir, before);
        Status s = WriteSetting(dir.str(), c.key, c.value);
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_EQ(s.error().code, ErrorCode::Invalid) << c.what;
        EXPECT_NE(s.error().message.find("设置没有保存"), std::string::npos) << c.what;
        EXPECT_EQ(Get(dir), before) << c.what;
    }
    TempDir empty;
    // A refused write on an empty folder must not create the file.
    EXPECT_FALSE(WriteSetting(empty.str(), "语文", "\xF0\x9F\x98\x80").ok());
    EXPECT_FALSE(std::filesystem::exists(empty.path() / "sys.ini"));
}

// A file in neither GBK nor UTF-8 is never rewritten: the refusal names the
// file and the first line that is not GBK and the first that is not UTF-8.
// Its values still read.
TEST(WriteSetting, RefusesAFileInNeitherEncoding) {
    struct Case {
        const char* what;
        std::string file;
        const char* where;
        const char* readsChinese;  // ReadSetting(语文)
    } cases[] = {
        {"damaged bytes in a GBK file",
         "\xFF\xFE\r\n" + Gbk("[学科状态]\r\n语文=是\r\n") + "\x81=\x82\r\n",
         "（第1行不是GBK文字，第1行不是UTF-8文字）", "是"},
        {"UTF-8 and GBK mixed", "[学科状态]\r\n语文=是\r\n" + Gbk("[学科状态]\r\n语文=否\r\n"),
         "（第1行不是GBK文字，第3行不是UTF-8文字）", "是"},
        {"byte order mark before GBK", "\xEF\xBB\xBF" + Gbk("[学科状态]\r\n语文=是\r\n"),
         "（文件以UTF-8的字节顺序标记开头，但第1行不是UTF-8文字）", "是"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Put(dir, c.file);
        // The message carries the full path of sys.ini, then the case's text naming the first line
        // that fails GBK and the first that fails UTF-8.
        const std::string expected = "设置文件“" + (dir.path() / "sys.ini").string() +
                                     "”既不是GBK编码也不是UTF-8编码" + c.where +
                                     "，设置没有保存。请用文本编辑器把它另存为GBK或UTF-8编码";
        Status s = WriteSetting(dir.str(), "语文", "否");
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_EQ(s.error().code, ErrorCode::BadFormat) << c.what;
        EXPECT_EQ(s.error().message, expected) << c.what;
        EXPECT_EQ(Get(dir), c.file) << c.what;
        // CheckSettingsFile gives the same refusal without writing, so a caller can test the file
        // before its first write.
        EXPECT_EQ(CheckSettingsFile(dir.str()).error().message, expected) << c.what;
        EXPECT_EQ(ReadSetting(dir.str(), "语文"), c.readsChinese) << c.what;
    }
    // GBK, UTF-8 and no file at all can be rewritten.
    TempDir dir;
    // A missing file passes the check, since the first write will create it in GBK.
    EXPECT_TRUE(CheckSettingsFile(dir.str()).ok());
    Put(dir, "\xEF\xBB\xBF[学科状态]\r\n");
    EXPECT_TRUE(CheckSettingsFile(dir.str()).ok());
    Put(dir, Gbk("[学科状态]\r\n"));
    EXPECT_TRUE(CheckSettingsFile(dir.str()).ok());
}

// A folder that does not exist is reported as WriteFailed.
TEST(WriteSetting, ReportsAFileThatCannotBeWritten) {
    TempDir dir;
    Status s = WriteSetting((dir.path() / "missing").string(), "语文", "是");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);

    // A sys.ini that cannot be read is not replaced by a file with only our key.
    std::filesystem::create_directory(dir.path() / "sys.ini");
    // When sys.ini is a directory it cannot be read, so the write fails instead of creating a new
    // file holding only this key.
    s = WriteSetting(dir.str(), "语文", "是");
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sys.ini"));
    EXPECT_EQ(ReadSetting(dir.str(), "语文"), "");
}

}  // namespace
}  // namespace cj
