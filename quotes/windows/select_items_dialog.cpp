/*
 * Builds a dialog with two lists of names where the user moves items between them and reads the
 * second list back after closing. Four arrow buttons and a double-click on either list all go
 * through Move, which moves the selected or all rows from one list to the other. Move appends to
 * the end of the target list, so the order of the selected list follows the order in which items
 * were moved. Selected reads the texts of that list in their current order.
 */
#include "quotes/windows/select_items_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "quotes/windows/named_button.h"

namespace {

// Fills the list in the order of the names given; extended selection lets Shift and Ctrl pick
// several items for one move.
QListWidget* List(const std::vector<std::string>& names, const char* object_name, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(object_name);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const std::string& name : names) list->addItem(QString::fromStdString(name));
    return list;
}

}  // namespace

TFrmSelectItems::TFrmSelectItems(const std::vector<std::string>& available, const std::vector<std::string>& selected,
                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName("FrmSelectItems");
    setWindowTitle("Select items");
    available_ = List(available, "LstAvailable", this);
    selected_ = List(selected, "LstSelected", this);
    auto* available_label = new QLabel("&Available", this);
    // The buddy makes the ampersand letter of the label move focus to its list.
    available_label->setBuddy(available_);
    auto* selected_label = new QLabel("&Selected", this);
    selected_label->setBuddy(selected_);

    auto button = [this](const char* text, const char* name) {
        QPushButton* b = NamedButton(text, name, this);
        b->setAutoDefault(false);  // Enter means OK, not the last button used
        return b;
    };
    QPushButton* add = button(">", "BtnInclude");
    QPushButton* add_all = button(">>", "BtnIncludeAll");
    QPushButton* remove = button("<", "BtnExclude");
    QPushButton* remove_all = button("<<", "BtnExcludeAll");
    connect(add, &QPushButton::clicked, this, [this] { Move(available_, selected_, false); });
    connect(add_all, &QPushButton::clicked, this, [this] { Move(available_, selected_, true); });
    connect(remove, &QPushButton::clicked, this, [this] { Move(selected_, available_, false); });
    connect(remove_all, &QPushButton::clicked, this, [this] { Move(selected_, available_, true); });
    // A double-click moves every selected row of the list, not only the item clicked.
    connect(available_, &QListWidget::itemDoubleClicked, this, [this] { Move(available_, selected_, false); });
    connect(selected_, &QListWidget::itemDoubleClicked, this, [this] { Move(selected_, available_, false); });

    auto* moves = new QVBoxLayout;
    // Stretches above and below keep the arrow buttons centred beside the lists.
    moves->addStretch();
    for (QPushButton* b : {add, add_all, remove, remove_all}) moves->addWidget(b);
    moves->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("BtnOk");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("BtnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(available_label, 0, 0);
    grid->addWidget(selected_label, 0, 2);
    grid->addWidget(available_, 1, 0);
    grid->addLayout(moves, 1, 1);
    grid->addWidget(selected_, 1, 2);
    grid->addWidget(buttons, 2, 0, 1, 3);
}

void TFrmSelectItems::Move(QListWidget* from, QListWidget* to, bool all) {
    // The row only advances when nothing is taken, because takeItem shifts the later rows up. For
    // example, with rows A (selected), B, C (selected): A is taken at 0, B moves to 0 and is kept,
    // so row becomes 1, and C is taken at 1.
    for (int row = 0; row < from->count();) {
        if (all || from->item(row)->isSelected()) {
            QListWidgetItem* item = from->takeItem(row);
            // Clearing the selection keeps a following move the other way from carrying the item
            // back unless the user selects it again.
            item->setSelected(false);
            to->addItem(item);
        } else {
            ++row;
        }
    }
}

std::vector<std::string> TFrmSelectItems::Selected() const {
    std::vector<std::string> names;
    for (int row = 0; row < selected_->count(); ++row) names.push_back(selected_->item(row)->text().toStdString());
    return names;
}
