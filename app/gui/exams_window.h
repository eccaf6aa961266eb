// The window "历次考试": the exams kept in 成绩档案.db, newest first (name, time,
// students, subjects), and renaming or deleting one; a delete is asked first.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "core/ports.h"

class QTableWidget;

namespace cj::gui {

class ExamsWindow : public QDialog {
    Q_OBJECT
  public:
    ExamsWindow(std::string appDir, MessagePort& messages, QWidget* parent = nullptr);

    // Reads the list again; a warning says why when the archive cannot be read.
    void Reload();
    // The selected exam's name, "" without one.
    std::string Selected() const;
    // The actions of the buttons, with the answers given: each shows a warning
    // when the archive refuses, and reloads the list.
    bool RenameExam(const std::string& from, const std::string& to);
    bool DeleteExam(const std::string& name);

    // The questions, replaceable by tests: the new name (nullopt: cancelled),
    // and whether to delete.
    std::function<std::optional<std::string>(const std::string& name)> askNewName;
    std::function<bool(const std::string& question)> askDelete;

  private:
    void OnRename();
    void OnDelete();
    std::string appDir_;
    MessagePort& messages_;
    QTableWidget* table_ = nullptr;
};

}  // namespace cj::gui
