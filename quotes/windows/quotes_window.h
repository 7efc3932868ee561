// TFrmQuotes: the quote spreadsheet window. It draws the router's TQuoteSheet as a grid
// of four columns (name, last, bid, ask) with rise and fall colours, the header clock and
// the alarm marks, the font sized to the cells. Quotes may arrive far faster than a screen
// shows them: the window only looks at the sheet once per screen refresh and repaints
// when it changed. Its menu organises the item list ("&Organize") and opens the alarm
// dialog ("&Alarms").
//
// On the main thread; the router and the quote table belong to the main window and
// outlive this window.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "kiv/kivmemds.h"
#include "quotes/quote_router.h"

class QAction;

class TFrmQuotes : public QWidget {
    Q_OBJECT

public:
    TFrmQuotes(quotes::TQuoteRouter& router, kiv::TKivMemoryData& quote_table, QWidget* parent = nullptr);

    // The session's time as date-time text while logged in, else empty (Timer1).
    std::function<std::string()> SessionTime;
    // The names "&Organize" may offer (the active sources' item lists).
    std::function<std::vector<std::string>()> OfferedNames;
    // After organising: the main window publishes the items (RegisterQuoteItems).
    std::function<void()> Organized;
    // "&Alarms": the main window shows its alarm dialog.
    std::function<void()> ShowAlarms;
    // The window closed: the main menu's check mark goes.
    std::function<void()> Closed;

    // The item list from the registry, the prices replayed from the quote table.
    void FormShow();
    // Column widths, row heights, font size and the smallest height from the size.
    void FormResize();
    // The item list in a two-list dialog; stored and shown again on OK.
    void ItpOrganizeClick();
    // A repaint when the sheet changed since the last one (once per screen refresh).
    void RepaintTick();
    // The header clock from the session (every 500 ms).
    void Timer1Timer();

    int PaintCount() const { return paints_; }
    // Looks at the sheet once per frame of the window's screen.
    QTimer& RepaintTimer() { return repaint_timer_; }
    int CellFontSize() const { return font_size_; }
    // The cell's rectangle on the window (row 0 is the header).
    QRect CellRect(int row, int column) const;
    int GridRowCount() const { return router_.Sheet.RowCount() + 1; }

    // The light red of a fall.
    static QColor FallColour() { return QColor(0xFF, 0x70, 0x70); }
    static QColor RiseColour() { return QColor(0x00, 0xFF, 0x00); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void PaintCell(class QPainter& painter, int row, int column);

    quotes::TQuoteRouter& router_;
    kiv::TKivMemoryData& quote_table_;
    QTimer repaint_timer_;
    QTimer clock_timer_;
    QAction* organize_ = nullptr;
    QAction* alarms_ = nullptr;
    QAction* ticks_ = nullptr;
    uint64_t painted_version_ = ~uint64_t{0};
    int paints_ = 0;
    int column_width_ = 0;
    int last_column_width_ = 0;
    int row_height_ = 0;
    int font_size_ = 8;
};
