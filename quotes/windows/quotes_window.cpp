/*
 * Draws the quote sheet held by the router as a beveled grid and drives its refresh. A timer at
 * the screen's frame rate compares the sheet's version with the one last painted and only then
 * requests a repaint, and paintEvent records the version it drew. A 500 ms timer copies the
 * session's time into the sheet's clock, which reaches the screen through the same check.
 * FormResize derives cell and font sizes from the window size and must run whenever the row count
 * or the size changes, since CellRect and PaintCell use its results.
 */
#include "quotes/windows/quotes_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

#include "quotes/quote_sheet.h"
#include "quotes/windows/select_items_dialog.h"

namespace {

constexpr int kClockMs = 500;
// Used when the window has no screen or its screen reports less than 1 Hz.
constexpr int kFallbackRefreshHz = 60;
constexpr QColor kCounterColour{0x80, 0x00, 0x00};  // maroon

// The time part of a date-time text ("14.12.2026 2:05:07" gives "2:05:07").
QString TimeOfDay(const std::string& text) {
    const QStringList words = QString::fromStdString(text).split(' ', Qt::SkipEmptyParts);
    // Text with fewer than two words gives an empty time.
    return words.size() >= 2 ? words[1] : QString();
}

// The 16 × 16 alarm picture: a small bell.
void DrawBell(QPainter& painter, const QRect& box) {
    // Saving and restoring keeps the bell's pen, brush and antialiasing from reaching the cells
    // painted after it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x80, 0x60, 0x00), 1));
    painter.setBrush(QColor(0xFF, 0xC8, 0x00));
    QPainterPath bell;
    bell.moveTo(box.left() + 3, box.bottom() - 3);
    bell.quadTo(box.left() + 4, box.top() + 2, box.center().x() + 0.5, box.top() + 2);
    bell.quadTo(box.right() - 4, box.top() + 2, box.right() - 3, box.bottom() - 3);
    bell.closeSubpath();
    painter.drawPath(bell);
    painter.drawEllipse(QPointF(box.center().x() + 0.5, box.bottom() - 2), 1.5, 1.5);
    painter.restore();
}

}  // namespace

TFrmQuotes::TFrmQuotes(quotes::TQuoteRouter& router, kiv::TKivMemoryData& quote_table, QWidget* parent)
    : QWidget(parent, Qt::Window), router_(router), quote_table_(quote_table) {
    setObjectName("FrmQuotes");
    setWindowTitle("Quotes");
    organize_ = new QAction("&Organize", this);
    organize_->setObjectName("ItpOrganize");
    organize_->setShortcut(QKeySequence("Ctrl+O"));
    alarms_ = new QAction("&Alarms", this);
    alarms_->setObjectName("ItpAlarms");
    alarms_->setShortcut(QKeySequence("Ctrl+A"));
    ticks_ = new QAction("&Ticks", this);
    ticks_->setObjectName("ItpTicks");
    // Hidden, so the context menu leaves it out.
    ticks_->setVisible(false);
    // Added to the window so their shortcuts work while it is active.
    addActions({organize_, alarms_, ticks_});
    connect(organize_, &QAction::triggered, this, [this] { ItpOrganizeClick(); });
    connect(alarms_, &QAction::triggered, this, [this] {
        if (ShowAlarms) ShowAlarms();
    });

    // However fast quotes come, the sheet is looked at once per frame of the screen.
    const QScreen* shown_on = screen();
    const double hz = shown_on != nullptr && shown_on->refreshRate() >= 1 ? shown_on->refreshRate() : kFallbackRefreshHz;
    // At 60 Hz the interval is 16 ms. The max keeps it at least 1 ms for rates above 1000 Hz.
    repaint_timer_.setInterval(std::max(1, static_cast<int>(1000 / hz)));
    connect(&repaint_timer_, &QTimer::timeout, this, &TFrmQuotes::RepaintTick);
    repaint_timer_.start();
    clock_timer_.setInterval(kClockMs);
    connect(&clock_timer_, &QTimer::timeout, this, &TFrmQuotes::Timer1Timer);
    clock_timer_.start();
}

void TFrmQuotes::FormShow() {
    router_.Sheet.SetNames(quotes::LoadQuoteNames());
    // SetNames has emptied every cell, so the prices come back only through the replay.
    router_.Replay(quote_table_);
    // The row count may have changed, so the sizes are recomputed before the repaint.
    FormResize();
    update();
}

void TFrmQuotes::FormResize() {
    const int columns = quotes::kQuoteColumns;
    const int rows = GridRowCount();
    column_width_ = std::max(1, (width() - 2) / columns);
    // The last column takes the remainder. A width of 402 gives columns of 100 and a last column
    // of 402 - 300 - 4 - 1 = 97, which starts at 303 and ends at 400.
    last_column_width_ = width() - (columns - 1) * column_width_ - columns - 1;
    row_height_ = std::max(1, (height() - 2) / rows);
    // For example, cells 100 wide and 40 high give min(14, 20) = 14 points.
    font_size_ = std::max(1, std::min(column_width_ / 7, row_height_ / 2));
    setMinimumHeight(rows * 25 + 50);
}

QRect TFrmQuotes::CellRect(int row, int column) const {
    const int x = column * (column_width_ + 1);
    const int w = column == quotes::kQuoteColumns - 1 ? last_column_width_ : column_width_;
    return QRect(x, row * (row_height_ + 1), w, row_height_);
}

void TFrmQuotes::RepaintTick() {
    // painted_version_ starts at the largest value, so the first tick repaints.
    if (router_.Sheet.Version() == painted_version_) return;
    painted_version_ = router_.Sheet.Version();
    update();
}

void TFrmQuotes::Timer1Timer() {
    if (!SessionTime) return;
    const std::string now = SessionTime();
    // A one-word answer sets an empty clock, and an empty answer leaves the clock as it is.
    if (!now.empty()) router_.Sheet.SetClock(TimeOfDay(now).toStdString());
}

void TFrmQuotes::ItpOrganizeClick() {
    const std::vector<std::string> current = router_.Sheet.Names();
    std::vector<std::string> available;
    // Offered names already on the sheet are left out of the available list.
    for (const std::string& name : OfferedNames ? OfferedNames() : std::vector<std::string>())
        if (std::find(current.begin(), current.end(), name) == current.end()) available.push_back(name);
    TFrmSelectItems dialog(available, current, this);
    // On cancel nothing is stored and the sheet stays as it was.
    if (dialog.exec() != QDialog::Accepted) return;
    quotes::SaveQuoteNames(dialog.Selected());
    FormShow();
    FormResize();
    if (Organized) Organized();
}

void TFrmQuotes::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TFrmQuotes::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (Closed) Closed();
}

void TFrmQuotes::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addActions({organize_, alarms_, ticks_});
    menu.exec(event->globalPos());
}

void TFrmQuotes::paintEvent(QPaintEvent*) {
    ++paints_;
    // Recording the version here means a repaint caused by anything else also satisfies the next
    // RepaintTick.
    painted_version_ = router_.Sheet.Version();
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    for (int row = 0; row < GridRowCount(); ++row)
        for (int column = 0; column < quotes::kQuoteColumns; ++column) PaintCell(painter, row, column);
}

void TFrmQuotes::PaintCell(QPainter& painter, int row, int column) {
    const QRect cell = CellRect(row, column);
    const bool data = row > 0 && column > 0;
    std::string text;
    if (row == 0)
        text = column == 0 ? router_.Sheet.Clock() : quotes::QuoteColumnName(column);
    else
        text = column == 0 ? router_.Sheet.Names()[static_cast<size_t>(row - 1)] : router_.Sheet.Cell(row - 1, column);

    QColor background = palette().button().color();
    if (data) {
        background = palette().base().color();
        // Only data cells take the rise or fall colour; header cells keep the button colour.
        if (!text.empty() && text[0] == '+') background = RiseColour();
        if (!text.empty() && text[0] == '-') background = FallColour();
    }
    painter.fillRect(cell, background);
    // Sunken data cells, raised header cells.
    const QColor light = palette().light().color();
    const QColor dark = palette().dark().color();
    painter.setPen(data ? dark : light);
    painter.drawLine(cell.topLeft(), cell.topRight());
    painter.drawLine(cell.topLeft(), cell.bottomLeft());
    painter.setPen(data ? light : dark);
    painter.drawLine(cell.bottomLeft(), cell.bottomRight());
    painter.drawLine(cell.topRight(), cell.bottomRight());

    // The text without its mark and only up to its first blank.
    std::string shown = data && !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
    // A data cell holding "+1.2345 10" shows "1.2345".
    shown = shown.substr(0, shown.find(' '));
    QFont font = painter.font();
    font.setPointSize(font_size_);
    painter.setFont(font);
    painter.setPen(palette().windowText().color());
    painter.drawText(cell, Qt::AlignCenter, QString::fromStdString(shown));

    if (!data) return;
    const std::string name = router_.Sheet.Names()[static_cast<size_t>(row - 1)];
    // ShownAlarm gives the alarm, if any, to draw for this item and quote column.
    const quotes::TAlarm* alarm = quotes::ShownAlarm(router_.AlarmsCheck, name, quotes::QuoteColumnName(column));
    if (alarm == nullptr) return;
    if (alarm->Counter > 0) {
        QFont mark = font;
        // Counts below 10 are drawn at two thirds of the font size, for example 9 points for 14. A
        // count of 10 or more shows "*" at twice the size.
        const bool many = alarm->Counter >= 10;
        mark.setPointSize(std::max(1, many ? font_size_ * 2 : font_size_ * 2 / 3));
        painter.setFont(mark);
        painter.setPen(kCounterColour);
        painter.drawText(cell.adjusted(0, 1, -3, 0), Qt::AlignTop | Qt::AlignRight,
                         many ? QString("*") : QString::number(alarm->Counter));
    }
    DrawBell(painter, QRect(cell.right() - 17, cell.bottom() - 17, 16, 16));
}
