// Where the options model, the store and the time texts reach the rest of the program:
// the "Send data to clients" button, the "close MetaStock first" warning, the store's
// notification of a running MetaStock after each write, and the boxes of the time texts.
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "app/vornwnd.h"
#include "platform/presence.h"
#include "platform/prompter.h"

void TVornWnd::ConnectHooks() {
    FrmItemsList.WindowExists = [](const std::string& window_class) { return platform::WindowExists(window_class); };
    FrmItemsList.SetMsButton = [this](bool down) {
        controls_.MsDown = down;
        if (View != nullptr) View->ControlsChanged(controls_);
    };

    previous_metastock_link_ = metastock::ms_set_metastock_link(&metastock_link_);

    // A wrong date, time or period text is the user's to see, in a box like every other.
    previous_message_boxes_ = SetMessageBoxHandler([this](TMsgBoxKind kind, const std::string& text) {
        auto show = [kind, text] {
            if (kind == TMsgBoxKind::mbError)
                platform::Prompter().Error("time-text", text);
            else
                platform::Prompter().Information("time-text", text);
        };
        if (QThread::currentThread() == thread()) {
            show();
            return;
        }
        QPointer<TVornWnd> target(this);
        QMetaObject::invokeMethod(
            this,
            [target, show] {
                if (!target.isNull()) show();
            },
            Qt::QueuedConnection);
    });
}

void TVornWnd::DisconnectHooks() {
    SetMessageBoxHandler(std::move(previous_message_boxes_));
    metastock::ms_set_metastock_link(previous_metastock_link_);
}

void TVornWnd::BtnMsClick() {
    FrmItemsList.EdtMsClick(!FrmItemsList.EdtMs);
    FrmItemsList.SaveSettings();
    ApplyClientServer();
}
