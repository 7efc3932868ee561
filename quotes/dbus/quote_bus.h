// TQuoteBus: the quote items on the session bus, where other programs read the latest
// prices. It stands in for a DDE server: the service is named after the program
// ("org.vorn." + the program's name), the topic "quotes" is the object /quotes, and its
// items ("string", then name + "_last", "_bid" and "_ask" per instrument, names in lower
// case) are string properties of the interface "org.vorn.Quotes", each change signalled
// with org.freedesktop.DBus.Properties.PropertiesChanged (README.md shows how to read one
// from a shell).
//
// Without a session bus (an unattended run, cron) Start says why in one log line and the
// outlet stays off; nothing else depends on it. On the main thread.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

class TQuoteBus : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kObjectPath = "/quotes";
    static constexpr const char* kInterface = "org.vorn.Quotes";
    static constexpr const char* kNoData = "<no data>";

    explicit TQuoteBus(QObject* parent = nullptr);
    ~TQuoteBus() override;

    // The program's service name: "org.vorn." + its executable's name.
    static QString ServiceName();
    // Publishes the object and takes the service name on the bus; false, with the reason
    // in one log line, when there is no bus or the name is taken.
    bool Start(const QDBusConnection& bus, const QString& service, const std::function<void(const std::string&)>& log);
    bool Running() const { return running_; }

    // An item with the text "<no data>"; an item that exists keeps its text.
    void AddItem(const std::string& name);
    bool HasItem(const std::string& name) const { return items_.count(PropertyName(name)) > 0; }
    // TrDm::SetDdeQuote: the item's text (when it exists) is the value, and "string" says
    // the item and the value.
    void SetQuote(const std::string& item, double value);
    std::string Item(const std::string& name) const;

    // A D-Bus property name for an item name: letters, digits and "_" only.
    static QString PropertyName(const std::string& name);

private:
    class Object;
    void Set(const QString& property, const QString& text);

    std::unique_ptr<Object> object_;
    QDBusConnection bus_;
    QString service_;
    bool running_ = false;
    std::map<QString, QString> items_;
};
