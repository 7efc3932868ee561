#include "app/windows/status_bar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <cctype>

namespace {

constexpr int kProgressHeight = 16;

// A label that gives way when the window is narrow instead of widening it; the whole
// text stays in its tooltip.
QLabel* StatusLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

void SetText(QLabel& label, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (label.text() == shown) return;
    label.setText(shown);
    label.setToolTip(shown);
}

}  // namespace

TVornStatusBar::TVornStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName("StatusBar");
    setSizeGripEnabled(false);
    auto* panel = new QWidget(this);
    panel->setObjectName("PnlStatus");
    connection_ = StatusLabel("LblConnection", panel);
    next_pass_ = StatusLabel("LblNextPass", panel);
    next_pass_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item_ = StatusLabel("LblItem", panel);
    counts_ = StatusLabel("LblCounts", panel);
    progress_ = new QProgressBar(panel);
    progress_->setObjectName("PrbPass");
    progress_->setRange(0, 100);
    progress_->setFixedHeight(kProgressHeight);
    progress_->setVisible(false);

    // The item's name and the next pass take the room they need, the others the rest;
    // the progress bar has a row of its own, so a narrow window still shows every text.
    for (QLabel* natural : {item_, next_pass_}) {
        natural->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        natural->setMinimumWidth(1);
    }
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(2, 0, 2, 2);
    rows->setSpacing(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(connection_, 1);
    top->addWidget(next_pass_);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(8);
    middle->addWidget(item_);
    middle->addWidget(counts_, 1);
    rows->addLayout(top);
    rows->addLayout(middle);
    rows->addWidget(progress_);
    addWidget(panel, 1);
}

void TVornStatusBar::ShowStatus(const TVornStatus& status) {
    std::string connection = status.Connection;
    if (!connection.empty()) connection[0] = char(std::toupper(static_cast<unsigned char>(connection[0])));
    SetText(*connection_, connection);
    SetText(*next_pass_, status.NextPass);
    SetText(*item_, status.Item);
    item_->setVisible(!status.Item.empty());
    // Between passes the last one's ending stands where its counts stood.
    SetText(*counts_, status.PassRunning || status.LastPass.empty() ? status.Counts : status.LastPass);
    progress_->setVisible(status.PassSeen);
    progress_->setValue(status.Percent);
    progress_->setFormat(status.TimeLeft.empty() ? "%p%" : "%p%, " + QString::fromStdString(status.TimeLeft));
}
