// The window "历次考试" over the archive: a table of the stored exams and the
// rename and delete buttons, each one transaction of the archive.
#include "app/gui/exams_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/gui/look.h"
#include "archive/archive.h"

namespace cj::gui {

// Builds a four-column, read-only, single-row-select table with three buttons, then installs
// dialog-based defaults for askNewName and askDelete before the first Reload. Tests can replace
// those two after construction. The messages reference is kept, so the port must outlive the
// window.
ExamsWindow::ExamsWindow(std::string appDir, MessagePort& messages, QWidget* parent)
    : QDialog(parent), appDir_(std::move(appDir)), messages_(messages) {
    setObjectName(QStringLiteral("历次考试"));
    setWindowTitle(QStringLiteral("历次考试"));
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName(QStringLiteral("考试列表"));
    table_->setHorizontalHeaderLabels({QStringLiteral("考试名称"), QStringLiteral("处理时间"),
                                       QStringLiteral("学生人数"), QStringLiteral("学科")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* rename = new QPushButton(QStringLiteral("改名"), this);
    rename->setObjectName(QStringLiteral("改名"));
    auto* remove = new QPushButton(QStringLiteral("删除"), this);
    remove->setObjectName(QStringLiteral("删除"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("关闭"));
    connect(rename, &QPushButton::clicked, this, &ExamsWindow::OnRename);
    connect(remove, &QPushButton::clicked, this, &ExamsWindow::OnDelete);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(rename);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    resize(620, 360);

    // Prefills the current name. OK returns the text as typed, which may be unchanged or empty.
    // Cancel gives nullopt.
    askNewName = [this](const std::string& name) -> std::optional<std::string> {
        bool ok = false;
        const QString text = QInputDialog::getText(
            this, QStringLiteral("历次考试"), QStringLiteral("考试“%1”的新名称：").arg(Q(name)),
            QLineEdit::Normal, Q(name), &ok);
        if (!ok) return std::nullopt;
        return Std(text);
    };
    askDelete = [this](const std::string& question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("历次考试"), Q(question),
                        QMessageBox::NoButton, this);
        QPushButton* yes = box.addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
        QPushButton* no = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        // Cancel is the default button, so pressing Enter in the box never deletes. Only a click
        // on 删除 makes the result true.
        box.setDefaultButton(no);
        box.exec();
        return box.clickedButton() == yes;
    };
    Reload();
}

// Clears the rows first, so a failed open or list leaves the table empty beside the warning. The
// archive is opened read-only anew on each reload.
void ExamsWindow::Reload() {
    table_->setRowCount(0);
    auto archive = ExamArchive::Open(ArchivePath(appDir_), ExamArchive::Access::Read);
    // An open failure is carried into the list's Result type, so the single check below reports
    // either failure.
    auto exams = archive ? archive->List() : Result<std::vector<StoredExam>>(archive.error());
    if (!exams) {
        messages_.ShowMessage(exams.error().message, MessageIcon::Warning);
        return;
    }
    table_->setRowCount(static_cast<int>(exams->size()));
    for (int r = 0; r < table_->rowCount(); ++r) {
        const StoredExam& e = (*exams)[static_cast<size_t>(r)];
        QString subjects;
        // Joins the subjects with single spaces: {"语文","数学"} gives "语文 数学".
        for (const std::string& s : e.subjects) subjects += (subjects.isEmpty() ? "" : " ") + Q(s);
        const QString cells[] = {Q(e.name), Q(e.time), QString::number(e.students), subjects};
        for (int c = 0; c < 4; ++c) table_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    table_->resizeColumnsToContents();
    // Preselects the first row, so Rename and Delete act on an exam without a click whenever the
    // list is non-empty.
    if (table_->rowCount() > 0) table_->selectRow(0);
}

std::string ExamsWindow::Selected() const {
    const int row = table_->currentRow();
    // With no current row, or no item in column 0, returns "". OnRename and OnDelete treat "" as
    // nothing to act on.
    if (row < 0 || !table_->item(row, 0)) return {};
    return Std(table_->item(row, 0)->text());
}

bool ExamsWindow::RenameExam(const std::string& from, const std::string& to) {
    auto archive = ExamArchive::Open(ArchivePath(appDir_), ExamArchive::Access::Change);
    // Opens the archive for change just for this call. An error from the open or from Rename
    // becomes one Status. The list reloads even on failure, so the table shows what the archive
    // now holds.
    Status st = archive ? archive->Rename(from, to) : Status(archive.error());
    if (!st) messages_.ShowMessage(st.error().message, MessageIcon::Warning);
    Reload();
    return st.ok();
}

bool ExamsWindow::DeleteExam(const std::string& name) {
    auto archive = ExamArchive::Open(ArchivePath(appDir_), ExamArchive::Access::Change);
    // Same pattern as RenameExam: one Status covers both the open and the delete, and the list is
    // reloaded either way.
    Status st = archive ? archive->Delete(name) : Status(archive.error());
    if (!st) messages_.ShowMessage(st.error().message, MessageIcon::Warning);
    Reload();
    return st.ok();
}

void ExamsWindow::OnRename() {
    const std::string name = Selected();
    if (name.empty()) return;
    // Nothing happens when the question is cancelled or the name comes back unchanged.
    if (auto to = askNewName(name); to && *to != name) RenameExam(name, *to);
}

void ExamsWindow::OnDelete() {
    const std::string name = Selected();
    if (name.empty()) return;
    // The question quotes the selected row's processing time (column 1) and student count (column
    // 2), as shown in the table.
    const int row = table_->currentRow();
    const std::string question =
        "从成绩档案中删除考试“" + name + "”（" + Std(table_->item(row, 1)->text()) + " 处理，" +
        Std(table_->item(row, 2)->text()) + " 名学生）吗？删除后不能恢复，以后也不能再与它对比。";
    // DeleteExam runs only on an explicit yes from askDelete.
    if (askDelete(question)) DeleteExam(name);
}

}  // namespace cj::gui
