// A folder field: a line edit with a "..." button that picks an existing folder.
// `edited` fires for the user's changes only (typing or picking), never for SetFolder.
#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <string>

class TFolderEdit : public QWidget {
    Q_OBJECT

public:
    explicit TFolderEdit(QWidget* parent = nullptr);

    std::string Folder() const { return edit_->text().toStdString(); }
    void SetFolder(const std::string& folder);
    QLineEdit* LineEdit() const { return edit_; }
    QToolButton* Browse() const { return browse_; }

signals:
    void edited(const QString& folder);

private:
    void Pick();

    QLineEdit* edit_;
    QToolButton* browse_;
};
