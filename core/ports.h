// The small interfaces through which the commands talk to the user. The desktop
// program implements them with Qt, the command line on the terminal, and the
// tests as recorders; so every command runs and is tested without a window.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/result.h"

namespace cj {

enum class MessageIcon { None, Warning };

class MessagePort {
  public:
    virtual ~MessagePort() = default;
    // A modal message with one OK button; returns when the user has closed it.
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
    // A message with a longer text the user may open (the full list of a
    // report); where there is no such place, both texts are shown.
    virtual void ShowDetailedMessage(const std::string& text, const std::string& details) {
        ShowMessage(text + "\n" + details, MessageIcon::None);
    }
};

class FileDialogPort {
  public:
    virtual ~FileDialogPort() = default;
    // Asks for a score workbook, listing every kind the import reads ("EXCEL文件
    // (*.xls *.xlsx *.xlsm *.ods *.csv)"); nullopt when the user cancels.
    virtual std::optional<std::string> ChooseScoreWorkbook() = 0;
};

class WaitWindowPort {
  public:
    virtual ~WaitWindowPort() = default;
    // Shows "数据处理中！！请稍后……", fully drawn before it returns.
    virtual void Show() = 0;
    virtual void Close() = 0;
};

// The labels of the main window that show the settings and the imported file.
class MainLabelsPort {
  public:
    virtual ~MainLabelsPort() = default;
    virtual void SetFullMarkLabel(const std::string& subject, const std::string& text) = 0;
    virtual void SetSubjectListLabel(const std::string& text) = 0;  // 透明标签3
    virtual void SetClassCountLabel(const std::string& text) = 0;   // 透明标签5
    virtual void SetTopNLabel(const std::string& text) = 0;         // 透明标签1
    virtual void SetScoreFileLabel(const std::string& text) = 0;    // 透明标签7
};

// The main window's labels without a window: the texts are kept, so that the
// command line can print them and tests can look at them.
class MainLabelTexts : public MainLabelsPort {
  public:
    void SetFullMarkLabel(const std::string& subject, const std::string& text) override {
        fullMark[subject] = text;
    }
    void SetSubjectListLabel(const std::string& text) override { subjectList = text; }
    void SetClassCountLabel(const std::string& text) override { classCount = text; }
    void SetTopNLabel(const std::string& text) override { topN = text; }
    void SetScoreFileLabel(const std::string& text) override { scoreFile = text; }

    std::map<std::string, std::string> fullMark;  // subject -> caption
    std::string subjectList, classCount, topN;
    std::string scoreFile = "显示要处理的数据";  // the label's text before any import
};

// Hands a workbook file to the desktop spreadsheet application.
class SpreadsheetLauncher {
  public:
    virtual ~SpreadsheetLauncher() = default;
    // Whether some spreadsheet application can be started.
    virtual bool Available() = 0;
    // Opens the file for the user. With asNewDocument the application is asked to
    // open it as a new untitled document (a copy), where it can.
    virtual Status Open(const std::filesystem::path& file, bool asNewDocument) = 0;
};

}  // namespace cj
