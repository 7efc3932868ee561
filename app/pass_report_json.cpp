/*
 * Turns a TPassReport into the monitoring JSON and writes that text to a file as a whole.
 * PassReportJson builds one object per finished item through ItemObject, wraps them with the pass
 * totals and renders indented text. WriteFileAtomically then puts the text in place through
 * QSaveFile, which writes to a temporary file and renames it over the target only on commit.
 */
#include "app/pass_report_json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Stored times carry no zone: they are shown as they are stored.
QJsonValue StoredTime(int64_t seconds) {
    // Read as UTC, so Qt applies no local zone or daylight shift and the stored wall time comes
    // out unchanged: 0 gives 1970-01-01T00:00:00.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss");
}

QJsonObject ItemObject(const TItemResult& item) {
    // An item without bars has 0 in FirstBar and LastBar, so both are written as JSON null rather
    // than as the 1970 time.
    const bool any = item.BarsStored > 0;
    return {
        {"symbol", QString::fromStdString(item.Symbol)},
        {"period", QString::fromStdString(item.Period)},
        {"bars_stored", qint64(item.BarsStored)},
        {"first_bar", any ? StoredTime(item.FirstBar) : QJsonValue()},
        {"last_bar", any ? StoredTime(item.LastBar) : QJsonValue()},
        {"error", item.Error.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(item.Error))},
    };
}

}  // namespace

std::string PassReportJson(const TPassReport& report, int exit_status, TPassReport::TClock::time_point now) {
    QJsonArray items;
    // Only finished items are listed; an open item's bars count in bars_stored but have no entry
    // of their own.
    for (const TItemResult& item : report.Items()) items.append(ItemObject(item));
    const QJsonObject root = {
        {"exit_status", exit_status},
        {"pass", report.Started() ? PassEndText(report.End()) : "not started"},
        {"items_done", report.ItemsDone()},
        {"items_failed", report.ItemsFailed()},
        {"bars_stored", qint64(report.BarsStored())},
        {"seconds", report.Seconds(now)},
        {"bars_per_second", report.BarsPerSecond(now)},
        {"items", items},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    QSaveFile file(QString::fromStdString(path));
    // Each step runs only if the one before it worked. After a short write commit is skipped, and
    // QSaveFile discards the temporary file, leaving the old file in place.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
    if (!ok) error = file.errorString().toStdString();
    return ok;
}
