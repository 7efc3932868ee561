// The two-list dialog "Select items" of the spreadsheet's "&Organize": items move between
// "&Available" and "&Selected"; OK keeps the selected list in its order.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;

class TFrmSelectItems : public QDialog {
    Q_OBJECT

public:
    TFrmSelectItems(const std::vector<std::string>& available, const std::vector<std::string>& selected,
                    QWidget* parent = nullptr);

    std::vector<std::string> Selected() const;

private:
    static void Move(QListWidget* from, QListWidget* to, bool all);

    QListWidget* available_;
    QListWidget* selected_;
};
