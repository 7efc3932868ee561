// Pictures of the program for its documentation, taken by the program itself when the
// environment variable VORN_SCREENSHOT_DIR names a folder (scripts/screenshots.sh):
// "main-start.png" after the first show, "main-download.png" while the first pass runs,
// "main-after.png" after it, then "options.png" and "login.png" of the two dialogs; then
// the program closes without asking.
#pragma once

#include <QObject>
#include <QString>

class QTimer;
class QWidget;
class TVornWindow;

class TScreenshotHook : public QObject {
    Q_OBJECT

public:
    TScreenshotHook(TVornWindow& window, QString folder);

private:
    void Check();
    void Save(QWidget& widget, const QString& name);
    void TakeDialogs();

    TVornWindow& window_;
    QString folder_;
    QTimer* poll_;
    int step_ = 0;
};
