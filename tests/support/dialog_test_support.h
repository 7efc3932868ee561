// Helpers for driving modal boxes from a test: the box opens inside the code under
// test, so the test's action is queued on the event loop and runs once the box is the
// active modal window.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace dialog_test {

// A box nobody answers would hang the test: after this long it is rejected and the
// test fails.
inline constexpr int kModalLimitMs = 10000;

// Runs `act` with the first modal window other than `except` once it is open.
inline void OnNextModal(std::function<void(QWidget*)> act, QWidget* except = nullptr) {
    auto* poll = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, [poll, act, except, clock] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != except && modal->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(modal);
            return;
        }
        if (clock->elapsed() > kModalLimitMs) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no modal window opened";
            if (modal)
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
    poll->start();
}

// The button of the window whose text is `text` ("&Yes"), or null.
inline QAbstractButton* ButtonWithText(QWidget* window, const QString& text) {
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Clicks that button of the next modal window, and remembers the window's title and
// text into `seen` when given.
inline void ClickOnNextModal(const QString& text, QString* title = nullptr) {
    OnNextModal([text, title](QWidget* modal) {
        if (title) *title = modal->windowTitle();
        QAbstractButton* button = ButtonWithText(modal, text);
        if (!button) {
            ADD_FAILURE() << "no button " << text.toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return;
        }
        button->click();
    });
}

}  // namespace dialog_test
