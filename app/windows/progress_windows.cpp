/*
 * Builds two plain windows. The first is a progress dialog with a bold caption over a 0..100 bar
 * that shows no percentage text. The second is a frameless, stay-on-top tool window that shows a
 * fixed message inside a raised panel. LblCaption starts empty and Bar1 starts at its minimum.
 */
#include "app/windows/progress_windows.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TFrmProgressBar::TFrmProgressBar(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmProgressBar");
    setWindowTitle("Vorn");
    LblCaption = new QLabel(this);
    LblCaption->setObjectName("LblCaption");
    QFont bold = LblCaption->font();
    bold.setBold(true);
    LblCaption->setFont(bold);
    Bar1 = new QProgressBar(this);
    Bar1->setObjectName("Bar1");
    // With the text hidden, only the filled length of the bar shows progress, counted from 0 to
    // 100.
    Bar1->setRange(0, 100);
    Bar1->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LblCaption);
    layout->addWidget(Bar1);
    setMinimumWidth(320);
}

TFrmTerminate::TFrmTerminate(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("FrmTerminate");
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    auto* label = new QLabel(kText, frame);
    label->setObjectName("LblTerminate");
    label->setAlignment(Qt::AlignCenter);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(24, 16, 24, 16);
    inner->addWidget(label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}
