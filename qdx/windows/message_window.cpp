/*
 * Shows one message at a time from the application's message store and lets the user step through
 * the messages. Store() fetches the store from the application on each use and registers the
 * window as an observer when a store it hasn't seen appears. From then on store changes arrive at
 * DataEvent, which calls Refresh to read the current record's Subject, TS, Text and Level into the
 * labels, body and icon. The constructor installs the application's ShowMessageWindow hook and the
 * destructor clears it. Closing records the time of the last message, and later refreshes grey out
 * messages up to that time.
 */
#include "qdx/windows/message_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTextDocument>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "kiv/format_settings.h"
#include "platform/widgets/screen_fit.h"
#include "platform/widgets/widget_placement.h"
#include "qdx/session/qdxapplication.h"

namespace {

// Panic and error share the critical icon, and notice and info share the information icon. Debug,
// -1 and any number LevelOf gives outside 0 to 4 get the question icon.
QStyle::StandardPixmap IconOfLevel(int level) {
    switch (level) {
        case TQDXMessageWindow::lvPanic:
        case TQDXMessageWindow::lvError: return QStyle::SP_MessageBoxCritical;
        case TQDXMessageWindow::lvWarning: return QStyle::SP_MessageBoxWarning;
        case TQDXMessageWindow::lvNotice:
        case TQDXMessageWindow::lvInfo: return QStyle::SP_MessageBoxInformation;
        default: return QStyle::SP_MessageBoxQuestion;  // debug and unknown levels
    }
}

// Gives an empty text for a field the store lacks, so a store without "Level" or "Text" still
// shows its other fields.
std::string FieldText(kiv::TKivMemoryData& store, const char* name) {
    const kiv::TField* field = store.FindField(name);
    return field ? field->AsString() : std::string();
}

}  // namespace

TQDXMessageWindow::TQDXMessageWindow(TQDXApplication& app, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(&app) {
    setObjectName("QDXMessageWindow");
    setWindowTitle("Message");
    setMinimumSize(300, 200);

    icon_ = new QLabel(this);
    icon_->setObjectName("LevelIcon");
    time_ = new QLabel(this);
    time_->setObjectName("TS");
    subject_ = new QLabel(this);
    subject_->setObjectName("Subject");
    // Time and subject share one bold italic font, taken from the subject label.
    QFont emphasis = subject_->font();
    emphasis.setBold(true);
    emphasis.setItalic(true);
    time_->setFont(emphasis);
    subject_->setFont(emphasis);

    body_ = new QTextBrowser(this);
    body_->setObjectName("Text");
    body_->setReadOnly(true);
    // The text starts unwrapped; the context menu's Word wrap entry switches it.
    body_->setLineWrapMode(QTextEdit::NoWrap);
    body_->setOpenExternalLinks(true);
    body_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(body_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is owned here and deleted when exec returns. The toggle runs during exec, while
        // the action still exists.
        std::unique_ptr<QMenu> menu(body_->createStandardContextMenu(at));
        menu->addSeparator();
        QAction* wrap = menu->addAction("Word wrap");
        wrap->setCheckable(true);
        wrap->setChecked(body_->lineWrapMode() != QTextEdit::NoWrap);
        connect(wrap, &QAction::toggled, body_,
                [this](bool on) { body_->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); });
        menu->exec(body_->viewport()->mapToGlobal(at));
    });

    auto* header = new QHBoxLayout;
    header->addWidget(icon_);
    header->addWidget(time_);
    header->addWidget(subject_, 1);
    // Each button applies one cursor move of the store through a member pointer; see Move.
    header->addWidget(Move("BtnFirst", "|<", &kiv::TKivMemoryData::First));
    header->addWidget(Move("BtnPrior", "<", &kiv::TKivMemoryData::Prior));
    header->addWidget(Move("BtnNext", ">", &kiv::TKivMemoryData::Next));
    header->addWidget(Move("BtnLast", ">|", &kiv::TKivMemoryData::Last));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(body_, 1);

    // The saved placement is restored first, so KeepOnScreen works on the restored geometry.
    platform::RestoreWidgetPlacement(*this, kPlacementKey);
    platform::KeepOnScreen(*this);
    // The hook refreshes before showing, so the window opens on the current message.
    app.ShowMessageWindow = [this] {
        Refresh();
        show();
        raise();
        activateWindow();
    };
    // This first Refresh also calls Store(), which starts observing a store that already exists.
    Refresh();
}

TQDXMessageWindow::~TQDXMessageWindow() {
    if (app_) {
        app_->ShowMessageWindow = nullptr;
        // The window detaches only from the store the application still hands out.
        if (observed_ && observed_ == app_->MessageStore()) observed_->RemoveObserver(this);
    }
}

kiv::TKivMemoryData* TQDXMessageWindow::Store() {
    kiv::TKivMemoryData* store = app_ ? app_->MessageStore() : nullptr;
    // The store is made with the first message: from then on its changes are followed.
    if (store != nullptr && store != observed_) {
        store->AddObserver(this);
        observed_ = store;
    }
    return store;
}

QToolButton* TQDXMessageWindow::Move(const char* name, const char* caption, void (kiv::TKivMemoryData::*move)()) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(caption);
    connect(button, &QToolButton::clicked, this, [this, move] {
        kiv::TKivMemoryData* store = Store();
        // A click on a missing or empty store does nothing.
        if (store == nullptr || store->IsEmpty()) return;
        (store->*move)();
        Refresh();
    });
    return button;
}

void TQDXMessageWindow::DataEvent(kiv::TKivMemoryData&, kiv::TDataEvent) { Refresh(); }

// Names match after trimming and upper-casing, and a name's index is its TLevel value. Any other
// text is read as a number, so "2" is a warning and "7" stays 7.
int TQDXMessageWindow::LevelOf(const std::string& text) {
    static const std::array<const char*, 6> names = {"PANIC", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};
    const std::string upper = kiv::UpperCase(kiv::Trim(text));
    for (size_t i = 0; i < names.size(); ++i)
        if (upper == names[i]) return static_cast<int>(i);
    int32_t number = 0;
    return kiv::TryStrToInt(kiv::Trim(text), number) ? number : -1;
}

// TS may hold a double, an int64 or text, and text counts only when TryStrToDateTime reads it. A
// missing field or a position outside 0 to RecordCount-1 gives no time.
std::optional<kiv::TDateTime> TQDXMessageWindow::TimeAt(kiv::TKivMemoryData& store, int position) const {
    const kiv::TField* field = store.FindField("TS");
    if (field == nullptr || position < 0 || position >= store.RecordCount()) return std::nullopt;
    const kiv::TValue value = store.RecordFieldValue(position, *field);
    if (const double* time = std::get_if<double>(&value)) return *time;
    if (const int64_t* time = std::get_if<int64_t>(&value)) return static_cast<kiv::TDateTime>(*time);
    if (const std::string* text = std::get_if<std::string>(&value)) {
        kiv::TDateTime time = 0;
        if (kiv::TryStrToDateTime(*text, time)) return time;
    }
    return std::nullopt;
}

void TQDXMessageWindow::Refresh() {
    kiv::TKivMemoryData* store = Store();
    // Without an active, non-empty store every part is cleared, the level reads -1 and nothing
    // counts as seen.
    if (store == nullptr || !store->Active() || store->IsEmpty()) {
        setWindowTitle("Message");
        time_->clear();
        subject_->clear();
        body_->clear();
        icon_->clear();
        level_ = -1;
        seen_ = false;
        return;
    }
    const std::string subject = FieldText(*store, "Subject");
    setWindowTitle(QString::fromStdString(subject));
    time_->setText(QString::fromStdString(FieldText(*store, "TS")));
    subject_->setText(QString::fromStdString(subject));
    const QString text = QString::fromStdString(FieldText(*store, "Text"));
    // Text that looks like markup is shown as HTML, and anything else literally.
    if (Qt::mightBeRichText(text))
        body_->setHtml(text);
    else
        body_->setPlainText(text);
    level_ = LevelOf(FieldText(*store, "Level"));
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon_->setPixmap(style()->standardIcon(IconOfLevel(level_)).pixmap(size, size));
    const std::optional<kiv::TDateTime> time = TimeAt(*store, store->RecordPos());
    // Greying needs both times. Before the first close, or when TS doesn't read as a time, nothing
    // is grey.
    seen_ = time && last_seen_ && *time <= *last_seen_;
    body_->setStyleSheet(seen_ ? "color: grey;" : "");
}

void TQDXMessageWindow::closeEvent(QCloseEvent* event) {
    // Keeps the time of the last record, not of the one shown, so every message present at closing
    // counts as seen afterwards.
    if (kiv::TKivMemoryData* store = Store(); store && !store->IsEmpty())
        last_seen_ = TimeAt(*store, store->RecordCount() - 1);
    platform::StoreWidgetPlacement(*this, kPlacementKey);
    QWidget::closeEvent(event);
}
