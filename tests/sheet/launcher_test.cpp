// The desktop launcher: which application it picks (never a LibreOffice that
// cannot show a window), the argument list it starts it with (recorded instead
// of started), the copy into the documents folder that never overwrites, and
// starting a real program detached.
#include "platform/sheet/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "common/atomic_file.h"
#include "common/temp_dir.h"
#include "platform/sheet/automation.h"

namespace cj {
namespace {

namespace fs = std::filesystem;

// Fake desktop behind each launcher test: a program in `programs` is found at /opt/bin/<name>,
// `xlsDefault` answers whether the desktop has an application for .xls, starting only records the
// argument list and succeeds, and a program whose file name is in `headless` reports that it shows
// no window.
struct FakeDesktop {
    std::set<std::string> programs;
    bool xlsDefault = false;
    fs::path documents;
    // Each argument list the launcher asked to start, in call order; the tests check the count
    // first and then index it.
    std::vector<std::vector<std::string>> started;
    std::set<std::string> headless;  // LibreOffice programs that show no window

    LaunchEnvironment Env() {
        return LaunchEnvironment{[this](const std::string& name) -> std::optional<fs::path> {
                                     if (programs.count(name)) return fs::path("/opt/bin") / name;
                                     return std::nullopt;
                                 },
                                 [this] { return xlsDefault; },
                                 [this](const std::vector<std::string>& argv) {
                                     started.push_back(argv);
                                     return Status::Ok();
                                 },
                                 [this] { return documents; },
                                 [this](const fs::path& program) {
                                     // Only the file name is compared, so /opt/bin/soffice counts
                                     // as headless when "soffice" is in the set.
                                     return !headless.count(program.filename().string());
                                 }};
    }
};

// The cases show the choice of program and both argument lists: libreoffice ahead of soffice and
// gnumeric, localc ahead of et, et ahead of gnumeric and xdg-open. A LibreOffice program gets
// "--calc", plus "-n" for a new document; any other program opens a copy in the documents folder
// instead.
TEST(Launcher, PicksAnApplicationAndPassesTheRightFile) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "汇总成绩.xls";
    ASSERT_TRUE(WriteFileAtomically(file, "xls bytes").ok());
    const std::string f = file.string();
    // The documents folder is emptied before every case, so the copy always takes the plain name
    // rather than a numbered one.
    const std::string copy = (dir.path() / "docs" / "成绩录入表.xls").string();
    struct Case {
        std::set<std::string> programs;
        bool xlsDefault;
        std::vector<std::string> view, asNew;  // expected argument lists
    } cases[] = {
        {{"soffice"},
         false,
         {"/opt/bin/soffice", "--calc", f},
         {"/opt/bin/soffice", "--calc", "-n", f}},
        {{"libreoffice", "soffice", "gnumeric"},
         true,
         {"/opt/bin/libreoffice", "--calc", f},
         {"/opt/bin/libreoffice", "--calc", "-n", f}},
        {{"localc", "et"},
         false,
         {"/opt/bin/localc", "--calc", f},
         {"/opt/bin/localc", "--calc", "-n", f}},
        {{"et", "gnumeric", "xdg-open"}, true, {"/opt/bin/et", f}, {"/opt/bin/et", copy}},
        {{"gnumeric"}, false, {"/opt/bin/gnumeric", f}, {"/opt/bin/gnumeric", copy}},
        {{"xdg-open"}, true, {"/opt/bin/xdg-open", f}, {"/opt/bin/xdg-open", copy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view[0]);
        fs::remove_all(dir.path() / "docs");
        // Fields in declaration order: programs, xlsDefault, documents, started, headless; nothing
        // is marked headless here.
        FakeDesktop desktop{c.programs, c.xlsDefault, dir.path() / "docs", {}, {}};
        DesktopSpreadsheetLauncher launcher(desktop.Env());
        EXPECT_TRUE(launcher.Available());
        ASSERT_TRUE(launcher.Open(file, false).ok());
        ASSERT_TRUE(launcher.Open(file, true).ok());
        ASSERT_EQ(desktop.started.size(), 2u);
        EXPECT_EQ(desktop.started[0], c.view);
        EXPECT_EQ(desktop.started[1], c.asNew);
        // Only the cases that open a copy leave a file in the documents folder; it must hold the
        // source's bytes.
        if (c.asNew.back() == copy) {
            EXPECT_EQ(*ReadWholeFile(copy), "xls bytes");
        }
    }
}

TEST(Launcher, NothingToStartIsReportedWithoutStartingAnything) {
    // xdg-open alone counts only when the desktop has an application for .xls.
    for (std::set<std::string> programs : {std::set<std::string>{}, {"xdg-open"}}) {
        // With xlsDefault false, xdg-open has nothing to open the file with, so both program sets
        // count as empty.
        FakeDesktop desktop{programs, false, "/nowhere", {}, {}};
        DesktopSpreadsheetLauncher launcher(desktop.Env());
        EXPECT_FALSE(launcher.Available());
        Status s = launcher.Open("/tmp/x.xls", true);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message, kNoSpreadsheetMessage);
        EXPECT_TRUE(desktop.started.empty());
    }
}

// A LibreOffice without its desktop part is passed over for the next
// application; with nothing after it there is nothing to start.
TEST(Launcher, HeadlessLibreOfficeIsSkipped) {
    struct Case {
        std::set<std::string> programs;
        bool xlsDefault;
        std::string started;  // "" when nothing can be started
    } cases[] = {
        {{"libreoffice", "soffice", "gnumeric"}, false, "/opt/bin/gnumeric"},
        {{"soffice", "et"}, false, "/opt/bin/et"},
        {{"soffice", "xdg-open"}, true, "/opt/bin/xdg-open"},
        {{"libreoffice", "soffice"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started);
        // In every case libreoffice and soffice are marked headless, so whichever of them is
        // listed is passed over.
        FakeDesktop desktop{c.programs, c.xlsDefault, "/nowhere", {}, {"libreoffice", "soffice"}};
        DesktopSpreadsheetLauncher launcher(desktop.Env());
        // Available must agree with whether Open starts anything, including the case where only
        // headless programs are installed.
        EXPECT_EQ(launcher.Available(), !c.started.empty());
        Status s = launcher.Open("/tmp/x.xls", false);
        if (c.started.empty()) {
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error().message, kNoSpreadsheetMessage);
            EXPECT_TRUE(desktop.started.empty());
        } else {
            ASSERT_TRUE(s.ok());
            ASSERT_EQ(desktop.started.size(), 1u);
            EXPECT_EQ(desktop.started[0][0], c.started);
        }
    }
}

// The installation as it lies on disk: the program folder of soffice.bin,
// reached through the link on PATH, with or without a window plugin.
TEST(Launcher, HeadlessInstallationIsToldByItsProgramFolder) {
    // Lays out an installation on disk: soffice and soffice.bin in lib/libreoffice/program, with
    // bin/soffice as a symlink to it.
    testing::TempDir dir;
    const fs::path program = dir.path() / "lib" / "libreoffice" / "program";
    fs::create_directories(program);
    fs::create_directories(dir.path() / "bin");
    ASSERT_TRUE(WriteFileAtomically(program / "soffice", "#!/bin/sh").ok());
    ASSERT_TRUE(WriteFileAtomically(program / "soffice.bin", "").ok());
    ASSERT_TRUE(WriteFileAtomically(program / "libvcllo.so", "").ok());
    // The bin folder holds no soffice.bin, so the check has to follow the link to find the program
    // folder.
    fs::create_symlink(program / "soffice", dir.path() / "bin" / "soffice");
    // libvcllo.so alone does not count as a window plugin; adding libvclplug_gtk3lo.so flips the
    // answer to true.
    EXPECT_FALSE(LibreOfficeShowsWindows(dir.path() / "bin" / "soffice"));
    ASSERT_TRUE(WriteFileAtomically(program / "libvclplug_gtk3lo.so", "").ok());
    EXPECT_TRUE(LibreOfficeShowsWindows(dir.path() / "bin" / "soffice"));
    // A program we cannot place (a wrapper script, a missing file) is tried.
    ASSERT_TRUE(WriteFileAtomically(dir.path() / "bin" / "localc", "#!/bin/sh").ok());
    // Neither a plain script with no program folder beside it nor a path that does not exist
    // counts as headless.
    EXPECT_TRUE(LibreOfficeShowsWindows(dir.path() / "bin" / "localc"));
    EXPECT_TRUE(LibreOfficeShowsWindows(dir.path() / "bin" / "missing"));
}

TEST(Launcher, RelativeFilesArePassedAsAbsolutePaths) {
    FakeDesktop desktop{{"soffice"}, false, "/nowhere", {}, {}};
    DesktopSpreadsheetLauncher launcher(desktop.Env());
    // A name that begins with "-" could be read as an option; passed as an absolute path, it
    // begins with "/".
    ASSERT_TRUE(launcher.Open("-成绩.xls", false).ok());
    EXPECT_EQ(desktop.started[0].back(), (fs::current_path() / "-成绩.xls").string());
}

// The base name and (2) are taken, and (3) is a dangling symlink, so the first copy lands at (4)
// and the next at (5).
TEST(ScoreSheetCopies, TakeTheFirstFreeNameAndNeverOverwrite) {
    testing::TempDir dir;
    const fs::path source = dir.path() / "new.xls";
    ASSERT_TRUE(WriteFileAtomically(source, "new sheet").ok());
    const fs::path docs = dir.path() / "文档";
    fs::create_directories(docs);
    ASSERT_TRUE(WriteFileAtomically(docs / "成绩录入表.xls", "first").ok());
    ASSERT_TRUE(WriteFileAtomically(docs / "成绩录入表(2).xls", "second").ok());
    // The dangling link still counts as taken even though fs::exists reports false for it; writing
    // through it would create elsewhere.xls, which is checked below.
    fs::create_symlink(dir.path() / "elsewhere.xls", docs / "成绩录入表(3).xls");  // dangling

    Result<fs::path> copy = CopyAsScoreSheet(source, docs);
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    EXPECT_EQ(*copy, docs / "成绩录入表(4).xls");
    EXPECT_EQ(*ReadWholeFile(*copy), "new sheet");
    EXPECT_EQ(*ReadWholeFile(docs / "成绩录入表.xls"), "first");
    EXPECT_EQ(*ReadWholeFile(docs / "成绩录入表(2).xls"), "second");
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.xls"));
    EXPECT_EQ(*CopyAsScoreSheet(source, docs), docs / "成绩录入表(5).xls");

    // A documents folder that does not exist yet is made.
    EXPECT_EQ(*CopyAsScoreSheet(source, dir.path() / "new"), dir.path() / "new" / "成绩录入表.xls");
}

// The marker's name holds ";" and "$(...)": it is created under that exact name only if the
// arguments reach the program as they are, with no shell in between.
TEST(StartDetached, RunsTheProgramWithItsArgumentsAndReportsFailure) {
    testing::TempDir dir;
    const fs::path marker = dir.path() / "it ran; $(not a shell)";
    ASSERT_TRUE(StartDetached({"/usr/bin/touch", marker.string()}).ok());
    // StartDetached can return before touch has run, so this polls for up to 100 × 50 ms = 5 s.
    for (int i = 0; i < 100 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(marker));

    // A program that cannot be started must come back to the caller as a failed Status whose
    // message names it.
    Status missing = StartDetached({(dir.path() / "no-such-program").string()});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("no-such-program"), std::string::npos);
}

}  // namespace
}  // namespace cj
