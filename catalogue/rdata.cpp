/*
 * Builds the module's ten pairs of definition and table from one binding list. The constructor
 * names each pair, binds the definition to its table and gives every definition the same defaults.
 * It then adds the bar layout to the two bar tables and routes four tables' AfterPost hooks to Qt
 * signals. SetSession attaches all definitions to a session or detaches them; the destructor
 * detaches them first and clears the hooks. Definitions() lists them in binding order.
 */
#include "catalogue/rdata.h"

namespace {

// Member pointers let one loop set up every pair.
struct Binding {
    TQDXTableDef TrDm::*definition;
    kiv::TKivMemoryData TrDm::*table;
    const char* table_name;  // the server's class, which it also names the table by
    const char* dataset_name;
};

constexpr Binding kBindings[] = {
    {&TrDm::DefData, &TrDm::TblData, "ItemsBars", "TblData"},
    {&TrDm::DefFullData, &TrDm::TblFullData, "FullItemsBars", "TblFullData"},
    {&TrDm::DefParameters, &TrDm::TblParameters, "ClientOptions", "TblParameters"},
    {&TrDm::DefItems, &TrDm::TblItems, "Items", "TblItems"},
    {&TrDm::DefIntervals, &TrDm::TblIntervals, "StdIntervals", "TblIntervals"},
    {&TrDm::DefIfa, &TrDm::TblIfa, "IntervalsForItem", "TblIfa"},
    {&TrDm::DefQuotes, &TrDm::TblQuotes, "UserQuotes", "TblQuotes"},
    {&TrDm::DefTime, &TrDm::TblTime, "Time", "TblTime"},
    {&TrDm::DefNews, &TrDm::TblNews, "News", "TblNews"},
    {&TrDm::DefSnap, &TrDm::TblSnap, "Snap", "TblSnap"},
};

}  // namespace

TrDm::TrDm(QObject* parent) : QObject(parent) {
    setObjectName("rDm");
    for (const Binding& binding : kBindings) {
        TQDXTableDef& definition = this->*binding.definition;
        kiv::TKivMemoryData& table = this->*binding.table;
        // The definition's name is the table's name with its first three letters replaced, so
        // "TblData" gives "DefData".
        definition.setObjectName(QString::fromLatin1(binding.dataset_name).replace(0, 3, QStringLiteral("Def")));
        table.Name = binding.dataset_name;
        definition.TableName = binding.table_name;
        definition.TableID = -1;
        definition.StringSize = 255;
        definition.NotCreateControls = true;
        definition.SetDataSet(&table);
    }
    // Only the two bar tables get fields here; prices are text of 20 characters and volume text of
    // 10.
    AddBarFields(TblData);
    AddBarFields(TblFullData);
    TblData.SetCapacity(kBarCapacity);
    TblFullData.SetCapacity(kBarCapacity);
    // News and snapshots come when the server has them: the load does not wait.
    DefNews.IgnoreLoadCheck = true;
    DefSnap.IgnoreLoadCheck = true;
    // The item-period, news and snapshot tables all report through NewsPosted; only the quotes
    // table emits QuotePosted.
    TblIfa.AfterPost = [this](kiv::TKivMemoryData& table) { TblNewsAfterPost(table); };
    TblQuotes.AfterPost = [this](kiv::TKivMemoryData& table) { TblQuotesAfterPost(table); };
    TblNews.AfterPost = [this](kiv::TKivMemoryData& table) { TblNewsAfterPost(table); };
    TblSnap.AfterPost = [this](kiv::TKivMemoryData& table) { TblNewsAfterPost(table); };
}

TrDm::~TrDm() {
    // The definitions leave the session's list before anything else goes.
    SetSession(nullptr);
    // The hooks capture this object, so they are cleared before its members go.
    for (kiv::TKivMemoryData* table : {&TblIfa, &TblQuotes, &TblNews, &TblSnap}) table->AfterPost = nullptr;
}

void TrDm::AddBarFields(kiv::TKivMemoryData& table) {
    table.AddField("_Id_", kiv::TFieldType::ftInteger);
    table.AddField("StaTS", kiv::TFieldType::ftDateTime);
    table.AddField("Opn", kiv::TFieldType::ftString, 20);
    table.AddField("High", kiv::TFieldType::ftString, 20);
    table.AddField("Low", kiv::TFieldType::ftString, 20);
    table.AddField("Cls", kiv::TFieldType::ftString, 20);
    table.AddField("Vol", kiv::TFieldType::ftString, 10);
}

void TrDm::SetSession(TQDXTableOwner* session) {
    for (TQDXTableDef* definition : Definitions()) definition->SetQDXSocket(session);
}

const std::vector<std::string>& TrDm::TableClasses() {
    // A fixed list kept apart from kBindings; its order is not the binding order.
    static const std::vector<std::string> classes = {
        "ItemsBars", "FullItemsBars", "ClientOptions", "Messages", "Items",     "StdIntervals",
        "UserQuotes", "Time",         "News",          "IntervalsForItem", "Snap"};
    return classes;
}

std::vector<TQDXTableDef*> TrDm::Definitions() {
    std::vector<TQDXTableDef*> definitions;
    // These are pointers into this object and stay valid while it lives; each call builds a new
    // vector.
    for (const Binding& binding : kBindings) definitions.push_back(&(this->*binding.definition));
    return definitions;
}

void TrDm::TblQuotesAfterPost(kiv::TKivMemoryData& table) { emit QuotePosted(&table); }

void TrDm::TblNewsAfterPost(kiv::TKivMemoryData& table) { emit NewsPosted(&table); }
