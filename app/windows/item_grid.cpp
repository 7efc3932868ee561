/*
 * Lays out the item grid panel: a tab bar whose index becomes the model's filter, a timer picture,
 * and a table view over TItemGridModel drawn by a local delegate. Header clicks and viewport
 * resizes reach TItemGrid through an event filter. A header click away from the cell edges sets
 * the sort field in wnd.Dm or flips its direction, reloads the items list and refills the grid.
 * FillItemGrid rebuilds the rows, while RepaintGrid keeps them when the same items remain; both
 * then refresh the sort arrow and the no-folder hint. The last visible column is stretched to fill
 * the viewport whenever sizes change.
 */
#include "app/windows/item_grid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/windows/vorn_pictures.h"
#include "app/vornwnd.h"
#include "platform/widgets/header_fit.h"

namespace {

// A click this close to a header cell's edge resizes the column; it does not sort.
constexpr int kEdgeMargin = 2;

// The state and source pictures, and the mark of the item being downloaded.
class TItemGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base paint draws the text and background first, and the pictures go on top. Rows at or
    // past ItemRows are the blank row of an empty list and get no picture.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.row() >= static_cast<const TItemGridModel*>(index.model())->ItemRows()) return;
        const QRect r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (index.column()) {
            case TItemGridModel::kColMark:
                if (index.data(TItemGridModel::kActiveRowRole).toBool()) {
                    // A small diamond pointing at the row.
                    const QPointF c = QRectF(r).center();
                    // The four points lie 4 pixels from the cell centre, at the top, right, bottom
                    // and left, and are filled with the palette's text colour.
                    const QPointF diamond[4] = {{c.x(), c.y() - 4}, {c.x() + 4, c.y()}, {c.x(), c.y() + 4},
                                                {c.x() - 4, c.y()}};
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(option.palette.color(QPalette::Text));
                    painter->drawPolygon(diamond, 4);
                }
                break;
            case TItemGridModel::kColActive: {
                const QString state = index.data(TItemGridModel::kCellTextRole).toString();
                // The picture is at most 16 pixels, shrinks to the row height, and is centred both
                // ways. For example, a 40x18 cell at (0,0) gives a 16-pixel square at (11,1).
                const int size = std::min(16, r.height());
                const QRect square((r.left() + r.right()) / 2 - size / 2, r.top() + (r.height() - size) / 2, size, size);
                // "1" draws the active picture, "-1" the expired one and "0" nothing; these are
                // the strings ReadRows writes into the state column.
                if (state == "1") painter->drawPixmap(square, vorn_pictures::ActiveItemPicture(size));
                if (state == "-1") painter->drawPixmap(square, vorn_pictures::ExpiredItemPicture(size));
                break;
            }
            default:
                break;
        }
        painter->restore();
    }

    // Runs before each cell is painted. Clearing State_Selected lets the model's yellow background
    // and black text show instead of the selection highlight.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The row of the item being downloaded stays yellow when it is also selected.
        if (index.data(TItemGridModel::kActiveRowRole).toBool()) option->state &= ~QStyle::State_Selected;
        if (index.column() != TItemGridModel::kColName) return;
        // The folder's source in front of the name.
        const QString source = index.data(TItemGridModel::kSourceRole).toString();
        if (source == "Morva") option->icon = QIcon(vorn_pictures::MorvaSourcePicture());
        if (source == "rorUror") option->icon = QIcon(vorn_pictures::DeviceSourcePicture());
        // Only name cells whose source is one of the two known values get a 14x14 decoration; any
        // other source leaves the icon null, and no space is reserved for it.
        if (!option->icon.isNull()) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = QSize(14, 14);
        }
    }
};

}  // namespace

TItemGrid::TItemGrid(TVornWnd& wnd, QWidget* parent)
    : QWidget(parent), wnd_(wnd), model_(new TItemGridModel(wnd, this)) {
    setObjectName("PnlGrd");
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("TabShowMode");
    tabs_->addTab("Active");
    tabs_->addTab("All");
    tabs_->addTab("New");
    tabs_->setDrawBase(false);
    timer_picture_ = new QLabel(this);
    timer_picture_->setObjectName("Gif3");
    timer_picture_->setPixmap(vorn_pictures::TimerPicture(16));
    timer_picture_->setToolTip("Dowload timer");
    // The timer picture stays hidden until SetTimerWasOn(true).
    timer_picture_->setVisible(false);

    grid_ = new QTableView(this);
    grid_->setObjectName("GrdOptionsS");
    grid_->setModel(model_);
    grid_->setItemDelegate(new TItemGridDelegate(grid_));
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height: the font height plus 4, but never less than 18.
    grid_->verticalHeader()->setDefaultSectionSize(std::max(18, grid_->fontMetrics().height() + 4));
    // The header's own click handling is off, so the view never sorts by itself; the event filter
    // on the header viewport sorts instead.
    grid_->horizontalHeader()->setSectionsClickable(false);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->horizontalHeader()->setMinimumSectionSize(12);
    // The sort column shows the header's own arrow, pointing the way of the sort.
    grid_->horizontalHeader()->setSortIndicatorShown(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->setShowGrid(true);
    // The folder column stays in the model, where SameItems and the active-row key use it, but it
    // is never shown.
    grid_->setColumnHidden(TItemGridModel::kColDirectory, true);
    // Both filters feed eventFilter. Releases on the header can sort, and releases and resizes on
    // the viewport refit the last column.
    grid_->horizontalHeader()->viewport()->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    // The hint is a child of the viewport, so it sits over the table area; ShowNoFolderHint places
    // it and decides whether it shows.
    no_folder_hint_ = new QLabel(QString(TFrmItemsList::kNoFolderHint), grid_->viewport());
    no_folder_hint_->setObjectName("LblNoFolderHint");
    no_folder_hint_->setAlignment(Qt::AlignCenter);
    no_folder_hint_->setWordWrap(true);
    no_folder_hint_->setVisible(false);

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 2, 0);
    strip->addWidget(tabs_);
    strip->addStretch(1);
    strip->addWidget(timer_picture_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(strip);
    layout->addWidget(grid_, 1);

    // A tab change only stores the index; FillItemGrid then rereads the catalogue with the new
    // filter.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        model_->SetTab(tab);
        FillItemGrid();
    });
    SetInitialColumnWidths();
    platform::KeepSectionTextsWhole(*grid_->horizontalHeader());
}

void TItemGrid::SetInitialColumnWidths() {
    // These are the widths of the first five columns (mark, state, name, period, load date); the
    // hidden folder column keeps its default.
    const int widths[] = {12, 50, 100, 50, 100};
    for (int c = 0; c < 5; ++c) grid_->setColumnWidth(c, widths[c]);
    // A title wider than its first width keeps the width it needs.
    platform::WidenSectionsToTexts(*grid_->horizontalHeader());
    // The load date column is then stretched over whatever width remains.
    PnlGrdResize();
}

void TItemGrid::FillItemGrid() {
    model_->Fill();
    ShowSortIndicator();
    PnlGrdResize();
    ShowNoFolderHint();
}

void TItemGrid::RepaintGrid() {
    model_->Repaint();
    ShowSortIndicator();
    ShowNoFolderHint();
}

void TItemGrid::ShowSortIndicator() {
    QHeaderView* header = grid_->horizontalHeader();
    const TDm& dm = wnd_.Dm;
    // The loop stops at the first column whose field matches. An empty SortField never matches,
    // even though the columns without a field also map to empty, so column stays -1.
    int column = -1;
    for (int c = 0; c < TItemGridModel::kColumnCount && column < 0; ++c)
        if (!dm.SortField.empty() && TItemGridModel::SortFieldOfColumn(c) == dm.SortField) column = c;
    // No column, no arrow (a section past the last one shows none).
    const Qt::SortOrder order = dm.SortDirection >= 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    // The header is touched only when the section or the order differs from what it already shows.
    if (header->sortIndicatorSection() != column || header->sortIndicatorOrder() != order)
        header->setSortIndicator(column, order);
}

void TItemGrid::ShowNoFolderHint() {
    // The geometry is recomputed on every call because the viewport may have changed size since
    // the hint was placed, with an 8-pixel margin on each side.
    no_folder_hint_->setGeometry(grid_->viewport()->rect().adjusted(8, 8, -8, -8));
    no_folder_hint_->setVisible(!wnd_.FrmItemsList.IsSourceActive(""));
}

void TItemGrid::ScrollToActiveItem() {
    kiv::TKivMemoryData& items = wnd_.Dm.TblOptions;
    // There is nothing to select when the table is closed or has no records.
    if (!items.Active() || items.IsEmpty()) return;
    // The current record's name and period text locate the row. When the tab filters that record
    // out, FindRow returns -1 and the selection stays as it was.
    const int row = model_->FindRow(items.FieldByName("Name").AsString(), items.FieldByName("PeriodStr").AsString());
    if (row < 0) return;
    grid_->setCurrentIndex(model_->index(row, TItemGridModel::kColName));
    grid_->scrollTo(model_->index(row, TItemGridModel::kColName));
}

// The columns before the load date are summed, and the load date takes the rest, but never less
// than its title needs or the header minimum of 12. For example, a 400-wide viewport with
// 12+50+100+50 = 212 gives the load date 188. The hidden folder column comes after it and is not
// counted.
void TItemGrid::PnlGrdResize() {
    const int last = TItemGridModel::kColLoadDate;
    int used = 0;
    for (int c = 0; c < last; ++c) used += grid_->columnWidth(c);
    const int width = grid_->viewport()->width() - used;
    const int needed = std::max(platform::SectionWidthForText(*grid_->horizontalHeader(), last),
                                grid_->horizontalHeader()->minimumSectionSize());
    grid_->setColumnWidth(last, std::max(width, needed));
}

void TItemGrid::SetTimerWasOn(bool on) { timer_picture_->setVisible(on); }

void TItemGrid::SetTabsEnabled(bool enabled) { tabs_->setEnabled(enabled); }

bool TItemGrid::GrdOptionsSHeaderClick(const QPoint& pos) {
    // The last column is refitted before the hit test, so its edge matches the current viewport
    // width.
    PnlGrdResize();
    QHeaderView* header = grid_->horizontalHeader();
    const int column = header->logicalIndexAt(pos);
    // A click past the last section gives -1, and a click on the mark column gives 0; neither
    // sorts.
    if (column <= TItemGridModel::kColMark) return false;
    const int left = header->sectionViewportPosition(column);
    const int right = left + header->sectionSize(column) - 1;
    const int bottom = header->height() - 1;
    // A click within 2 pixels of any border of the cell is treated as a resize and does not sort.
    // For example, x 52 in a section spanning 50..149 gives 52-50 = 2.
    if (pos.x() - left <= kEdgeMargin || right - pos.x() <= kEdgeMargin || pos.y() <= kEdgeMargin ||
        bottom - pos.y() <= kEdgeMargin)
        return false;
    // The catalogue must not move under a running pass.
    if (wnd_.Controls().Gif1Visible && wnd_.Controls().Gif1Animating) return false;
    const std::string field = TItemGridModel::SortFieldOfColumn(column);
    if (field.empty()) return false;
    TDm& dm = wnd_.Dm;
    // A second click on the sort column flips the direction; a new column starts at 1, which
    // ShowSortIndicator shows as ascending.
    dm.SortDirection = field == dm.SortField ? -dm.SortDirection : 1;
    dm.SortField = field;
    // The items list reloads the catalogue in the new order before the grid copies it.
    wnd_.FrmItemsList.Reload();
    FillItemGrid();
    return true;
}

bool TItemGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == grid_->horizontalHeader()->viewport() && mouse->button() == Qt::LeftButton) {
            // The result is ignored here; a click that does not sort changes only the last
            // column's width.
            GrdOptionsSHeaderClick(mouse->position().toPoint());
        } else if (watched == grid_->viewport()) {
            // Any release in the table area refits the last column.
            PnlGrdResize();
        }
    } else if (event->type() == QEvent::Resize && watched == grid_->viewport()) {
        PnlGrdResize();
        no_folder_hint_->setGeometry(grid_->viewport()->rect().adjusted(8, 8, -8, -8));
    }
    // Events are never swallowed, so the views still handle every release and resize themselves.
    return QWidget::eventFilter(watched, event);
}
