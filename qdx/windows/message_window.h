// The server message window (caption "Message"): a view of the application's message
// store. It shows the store's current message (time, subject, level icon, text) with
// buttons to move through the messages; messages not later than the last one seen when
// the window was last closed are shown in grey. The window takes the application's
// ShowMessageWindow hook while it exists, and its position is kept under
// "Software\Morva\Common".
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"

class QLabel;
class QTextBrowser;
class QToolButton;
class TQDXApplication;

class TQDXMessageWindow : public QWidget, private kiv::TKivDataObserver {
    Q_OBJECT

public:
    static constexpr const char* kPlacementKey = "\\Software\\Morva\\Common";

    // The levels as the field "Level" names them.
    enum TLevel { lvPanic = 0, lvError = 1, lvWarning = 2, lvNotice = 3, lvInfo = 4, lvDebug = 5 };

    explicit TQDXMessageWindow(TQDXApplication& app, QWidget* parent = nullptr);
    ~TQDXMessageWindow() override;

    // Shows the store's current message; called on every change of the store.
    void Refresh();
    // The level of the message shown (-1 when it has none that reads).
    int ShownLevel() const { return level_; }
    bool ShownAsSeen() const { return seen_; }
    QTextBrowser* Body() const { return body_; }

    // "PANIC" … "DEBUG", else the text as a number; -1 when it is neither.
    static int LevelOf(const std::string& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void DataEvent(kiv::TKivMemoryData& dataset, kiv::TDataEvent event) override;
    kiv::TKivMemoryData* Store();
    QToolButton* Move(const char* name, const char* caption, void (kiv::TKivMemoryData::*move)());
    std::optional<kiv::TDateTime> TimeAt(kiv::TKivMemoryData& store, int position) const;

    QPointer<TQDXApplication> app_;
    kiv::TKivMemoryData* observed_ = nullptr;
    QLabel* icon_;
    QLabel* time_;
    QLabel* subject_;
    QTextBrowser* body_;
    int level_ = -1;
    bool seen_ = false;
    std::optional<kiv::TDateTime> last_seen_;
};
