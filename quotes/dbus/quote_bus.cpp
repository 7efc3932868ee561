/*
 * Publishes the quote items as read-only string properties of one virtual object on a D-Bus
 * connection. items_ maps property names to texts; the inner Object answers Properties Get, GetAll
 * and Set, and introspection, straight from that map. The private Set changes the map and, only
 * once Start has succeeded, signals PropertiesChanged for that property. Items added or set before
 * Start keep their texts and become readable when the object is registered.
 */
#include "quotes/dbus/quote_bus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// Up to 15 significant digits, so 1.25 stays "1.25" and 100.0 gives "100".
QString ValueText(double value) { return QString::number(value, 'g', 15); }

}  // namespace

// The object /quotes: answers the properties interface and introspection for the items.
class TQuoteBus::Object : public QDBusVirtualObject {
public:
    explicit Object(TQuoteBus& owner) : owner_(owner) {}

    // The XML is built from items_ on each call, so items added after Start show up.
    QString introspect(const QString&) const override {
        QString xml = QString("<interface name=\"%1\">\n").arg(kInterface);
        for (const auto& [name, text] : owner_.items_)
            xml += QString("  <property name=\"%1\" type=\"s\" access=\"read\">\n"
                           "    <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" "
                           "value=\"true\"/>\n  </property>\n")
                       .arg(name);
        return xml + "</interface>\n";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves every other message to Qt D-Bus.
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kProperties) return false;
        const QList<QVariant> args = message.arguments();
        const QString interface = args.value(0).toString();
        // An empty interface name is answered as kInterface.
        if (interface != kInterface && !interface.isEmpty()) {
            connection.send(message.createErrorReply(QDBusError::UnknownInterface, "No interface " + interface));
            return true;
        }
        // A Get without exactly the interface and property arguments falls through to false.
        if (message.member() == "Get" && args.size() == 2) {
            const auto found = owner_.items_.find(args[1].toString());
            if (found == owner_.items_.end()) {
                connection.send(message.createErrorReply(QDBusError::UnknownProperty, "No item " + args[1].toString()));
                return true;
            }
            // Get must answer with a variant, hence the QDBusVariant wrapping.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(found->second))));
            return true;
        }
        if (message.member() == "GetAll") {
            QVariantMap all;
            for (const auto& [name, text] : owner_.items_) all.insert(name, text);
            connection.send(message.createReply(all));
            return true;
        }
        if (message.member() == "Set") {
            connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, "The quote items are read-only"));
            return true;
        }
        return false;
    }

private:
    TQuoteBus& owner_;
};

// The "string" item exists from construction with "<no data>"; bus_ starts unconnected until Start
// replaces it.
TQuoteBus::TQuoteBus(QObject* parent) : QObject(parent), bus_(QString()) { items_[PropertyName("string")] = kNoData; }

// Only a completed Start registered anything, so only then is there something to undo.
TQuoteBus::~TQuoteBus() {
    if (!running_) return;
    bus_.unregisterObject(kObjectPath);
    bus_.unregisterService(service_);
}

QString TQuoteBus::ServiceName() {
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty()) program = "vorn";
    return "org.vorn." + PropertyName(program.toStdString());
}

// Each byte outside letters, digits and "_" becomes "_", and a leading digit or empty result gets
// "_" in front: "EUR/USD" gives "EUR_USD", "1x" gives "_1x", "" gives "_". "a-b" and "a.b" share
// the property "a_b".
QString TQuoteBus::PropertyName(const std::string& name) {
    QString property;
    for (const char c : name) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        property += fits ? QChar(c) : QChar('_');
    }
    if (property.isEmpty() || property[0].isDigit()) property.prepend('_');
    return property;
}

bool TQuoteBus::Start(const QDBusConnection& bus, const QString& service,
                      const std::function<void(const std::string&)>& log) {
    // A second Start changes nothing and reports success.
    if (running_) return true;
    if (!bus.isConnected()) {
        log("No D-Bus session bus: the quote items are not published.");
        return false;
    }
    // Object keeps a reference to this bus, and object_ keeps it alive as long as the bus.
    object_ = std::make_unique<Object>(*this);
    bus_ = bus;
    if (!bus_.registerVirtualObject(kObjectPath, object_.get())) {
        log("The quote items cannot be published on D-Bus: " + bus_.lastError().message().toStdString());
        return false;
    }
    if (!bus_.registerService(service)) {
        // The name was refused, so the object is taken off the bus again and Running stays false.
        bus_.unregisterObject(kObjectPath);
        log("The D-Bus name " + service.toStdString() + " is taken: the quote items are not published.");
        return false;
    }
    service_ = service;
    running_ = true;
    log("Quote items published on D-Bus as " + service.toStdString() + " " + kObjectPath + ".");
    return true;
}

// try_emplace leaves an existing item's text alone.
void TQuoteBus::AddItem(const std::string& name) { items_.try_emplace(PropertyName(name), kNoData); }

std::string TQuoteBus::Item(const std::string& name) const {
    const auto found = items_.find(PropertyName(name));
    return found == items_.end() ? std::string() : found->second.toStdString();
}

void TQuoteBus::SetQuote(const std::string& item, double value) {
    const QString property = PropertyName(item);
    // Only added items take the value; "string" is set on every call, as "item value".
    if (items_.count(property) > 0) Set(property, ValueText(value));
    Set("string", QString::fromStdString(item) + " " + ValueText(value));
}

void TQuoteBus::Set(const QString& property, const QString& text) {
    QString& stored = items_[property];
    // An unchanged text sends no signal.
    if (stored == text) return;
    stored = text;
    if (!running_) return;
    QDBusMessage changed = QDBusMessage::createSignal(kObjectPath, kProperties, "PropertiesChanged");
    // PropertiesChanged carries the interface, the one changed property and an empty invalidated
    // list.
    changed << QString(kInterface) << QVariantMap{{property, text}} << QStringList();
    bus_.send(changed);
}
