/*
 * Builds three small windows over TVornWnd: a statistics dialog whose labels a one-second timer
 * refills from ReadStatCounters, an About dialog whose version label comes from AboutVersionText,
 * and a splash screen painted once at construction with SplashVersionText as its message. The
 * statistics timer runs only between Open and done, so a closed dialog stops polling. Each window
 * keeps a reference to wnd and reads from it when built or refreshed, so wnd must outlive them.
 */
#include "app/windows/info_windows.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/program_version.h"
#include "app/stat_counters.h"
#include "app/vornwnd.h"
#include "app/windows/vorn_pictures.h"

namespace {

// Every counter label starts at "0", right-aligned, with a minimum width of 110 so that growing
// numbers do not resize the dialog.
QLabel* ValueLabel(const char* name) {
    auto* label = new QLabel("0");
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(110);
    return label;
}

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Tool plus stay-on-top keeps the statistics window above the main window. The rows array pairs
// each caption with its label while it assigns the label members, so the grid order and the member
// pointers come from one place.
TFrmStat::TFrmStat(TVornWnd& wnd, QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), wnd_(wnd) {
    setObjectName("FrmStat");
    setWindowTitle("Statistics");
    auto* grid = new QGridLayout;
    const std::pair<const char*, QLabel*> rows[] = {
        {"History records received from Morva:", records_ = ValueLabel("LblARRecords")},
        {"Realtime records received from Morva:", realtime_ = ValueLabel("LblAHRecords")},
        {"Bytes received from Morva:", bytes_in_ = ValueLabel("LblARBytes")},
        {"Bytes sent to Morva:", bytes_out_ = ValueLabel("LblASBytes")},
        {"Records received from RorUror:", device_ = ValueLabel("LblSRecords")},
    };
    int row = 0;
    // The first pair goes to row 0; the row++ after placing the value label moves the next pair
    // down one line.
    for (const auto& [caption, value] : rows) {
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(value, row++, 1);
    }
    auto* close = new QPushButton("&Close");
    close->setObjectName("BtnClose");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    // The interval is 1000 ms; the timer is only set up here, and Open is what starts it.
    TmrStat.setInterval(1000);
    connect(&TmrStat, &QTimer::timeout, this, &TFrmStat::TmrStatTimer);
}

void TFrmStat::Open() {
    TmrStat.start();
    // The handler runs once right away, so the window never shows zeros for its first second.
    TmrStatTimer();
    show();
    raise();
}

void TFrmStat::TmrStatTimer() {
    const TStatCounters c = ReadStatCounters(wnd_);
    records_->setText(ToQt(CountText(c.HistoryRecords)));
    realtime_->setText(ToQt(CountText(c.RealtimeRecords)));
    bytes_in_->setText(ToQt(CountText(c.BytesIn)));
    bytes_out_->setText(ToQt(CountText(c.BytesOut)));
    device_->setText(ToQt(CountText(c.DeviceRecords)));
}

void TFrmStat::done(int result) {
    // Esc, Enter and "&Close" all end here.
    TmrStat.stop();
    // The timer is already stopped when the dialog closes, so only a later Open starts the polling
    // again.
    QDialog::done(result);
}

TFrmAbout::TFrmAbout(TVornWnd& wnd, const QString& main_caption, QWidget* parent)
    : QDialog(parent), wnd_(wnd), main_caption_(main_caption) {
    setObjectName("FrmAbout");
    setWindowTitle("About");
    auto* picture = new QLabel;
    picture->setPixmap(vorn_pictures::RestingPicture(64));
    lbl0_ = new QLabel;
    lbl0_->setObjectName("Lbl0");
    // Lbl0 receives the main caption in FormActivate but stays hidden.
    lbl0_->hide();
    lbl1_ = new QLabel;
    lbl1_->setObjectName("Lbl1");
    auto* warning = new QLabel(kLegalWarning);
    warning->setObjectName("LblWarning");
    warning->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(lbl1_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lbl0_);
    layout->addWidget(warning);
    layout->addWidget(buttons);
    setMinimumWidth(380);
    // Runs once here so both labels hold their text before the first show; the caption is the copy
    // stored in main_caption_.
    FormActivate();
}

void TFrmAbout::FormActivate() {
    lbl0_->setText(main_caption_);
    lbl1_->setText(ToQt(AboutVersionText(wnd_.App)));
}

// text_ is computed in the initializer list so the constructor body can pass it to showMessage,
// and Text returns the same string later.
TFrmSplash::TFrmSplash(TVornWnd& wnd) : text_(ToQt(SplashVersionText(wnd.App))) {
    setObjectName("FrmSplash");
    // The canvas is 360x160. The 64-pixel picture at (16,48) covers rows 48..112, and the title
    // box at x 96 covers rows 50..110, so the two sit side by side.
    QPixmap picture(360, 160);
    picture.fill(QColor(0x1f, 0x3a, 0x5f));
    QPainter painter(&picture);
    painter.drawPixmap(16, 48, vorn_pictures::RestingPicture(64));
    QFont title = painter.font();
    title.setPointSize(22);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(96, 50, 240, 60), Qt::AlignLeft | Qt::AlignVCenter, "Vorn");
    painter.end();
    setPixmap(picture);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // The version text is drawn at the top right, in white, in the bold widget font set just
    // above.
    showMessage(text_, Qt::AlignRight | Qt::AlignTop, Qt::white);
}
