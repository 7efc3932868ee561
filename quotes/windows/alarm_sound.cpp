/*
 * Plays an alarm's sound file through an external player process, giving each player up to one
 * second to start. It beeps when the file is not playable or no player starts.
 */
#include "quotes/windows/alarm_sound.h"

#include <QApplication>

TAlarmSound::TAlarmSound(QObject* parent) : QObject(parent) {}

void TAlarmSound::Ring(const quotes::TAlarm& alarm) {
    if (!quotes::PlayableSoundFile(alarm.Sound)) {
        QApplication::beep();
        return;
    }
    if (player_.state() != QProcess::NotRunning) return;
    const QString path = QString::fromStdString(alarm.Sound);
    for (const auto& [program, arguments] :
         {std::pair<QString, QStringList>{"paplay", {path}}, {"aplay", {"-q", path}}}) {
        player_.start(program, arguments);
        if (player_.waitForStarted(1000)) return;
    }
    QApplication::beep();
}
