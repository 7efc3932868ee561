// Pictures of the program for its documentation, taken by the program itself when the
// environment variable VORN_SCREENSHOT_DIR names a folder (scripts/screenshots.sh):
// "main-start.png" after the first show, "main-download.png" while the first pass runs
// (its status bar part way), "main-after.png" after it, then "options.png" and
// "login.png" of the two dialogs; then the program closes without asking. A first start
// without a data folder gives "first-start.png" (the grid's hint) alone and closes.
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
    void CloseWindow();
    void TakeDialogs();

    TVornWindow& window_;
    QString folder_;
    QTimer* poll_;
    int step_ = 0;
};
