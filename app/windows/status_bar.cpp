#include "app/windows/status_bar.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

#include <cctype>

namespace {

constexpr int kProgressWidth = 130;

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
    progress_->setFixedWidth(kProgressWidth);
    progress_->setVisible(false);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(2, 0, 2, 0);
    grid->setVerticalSpacing(1);
    grid->addWidget(connection_, 0, 0, 1, 2);
    grid->addWidget(next_pass_, 0, 2);
    grid->addWidget(item_, 1, 0);
    grid->addWidget(counts_, 1, 1);
    grid->addWidget(progress_, 1, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    addWidget(panel, 1);
}

void TVornStatusBar::ShowStatus(const TVornStatus& status) {
    std::string connection = status.Connection;
    if (!connection.empty()) connection[0] = char(std::toupper(static_cast<unsigned char>(connection[0])));
    SetText(*connection_, connection);
    SetText(*next_pass_, status.NextPass);
    SetText(*item_, status.Item);
    // Between passes the last one's ending stands where its counts stood.
    SetText(*counts_, status.PassRunning || status.LastPass.empty() ? status.Counts : status.LastPass);
    progress_->setVisible(status.PassSeen);
    progress_->setValue(status.Percent);
    progress_->setFormat(status.TimeLeft.empty() ? "%p%" : "%p%, " + QString::fromStdString(status.TimeLeft));
}
