// The alarm's sound on the desktop: the alarm's sound file when it is a readable file,
// played by the desktop's sound player (paplay, else aplay) with the path as its one
// argument, never through a shell; otherwise, or when no player starts, the standard
// beep. A sound still playing is not interrupted: a second alarm meanwhile stays quiet.
#pragma once

#include <QObject>
#include <QProcess>

#include "quotes/alarms.h"

class TAlarmSound : public QObject {
    Q_OBJECT

public:
    explicit TAlarmSound(QObject* parent = nullptr);

    void Ring(const quotes::TAlarm& alarm);

private:
    QProcess player_;
};
