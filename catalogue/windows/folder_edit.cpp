/*
 * Lays a line edit and a browse button out in a margin-free row and sends every user change, typed
 * or picked, through the one edited signal. SetFolder writes the text without that signal, as
 * textEdited fires only for the user's edits.
 */
#include "catalogue/windows/folder_edit.h"

#include <QFileDialog>
#include <QHBoxLayout>

TFolderEdit::TFolderEdit(QWidget* parent) : QWidget(parent) {
    edit_ = new QLineEdit(this);
    edit_->setObjectName("Folder");
    browse_ = new QToolButton(this);
    browse_->setObjectName("Browse");
    browse_->setText("...");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_, 1);
    layout->addWidget(browse_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textEdited, this, &TFolderEdit::edited);
    connect(browse_, &QToolButton::clicked, this, &TFolderEdit::Pick);
}

void TFolderEdit::SetFolder(const std::string& folder) {
    const QString text = QString::fromStdString(folder);
    // Equal text is left alone, so the cursor stays where the user put it.
    if (edit_->text() != text) edit_->setText(text);
}

void TFolderEdit::Pick() {
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), edit_->text());
    if (chosen.isEmpty()) return;
    edit_->setText(chosen);
    emit edited(chosen);
}
