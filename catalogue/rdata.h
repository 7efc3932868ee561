// TrDm (instance rDm): the fixed set of remote tables the program uses, each definition
// bound to one in-memory table. The server announces the tables after each login and
// fills them; the rest of the program reads them through this module.
#pragma once

#include <QObject>

#include <string>
#include <vector>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "qdx/session/qdxtabledef.h"

class TrDm : public QObject {
    Q_OBJECT

public:
    // Blocks of bars the bar tables reserve room for.
    static constexpr int kBarCapacity = 10000;

    explicit TrDm(QObject* parent = nullptr);
    ~TrDm() override;

    // Binds every definition to the session (none unbinds them).
    void SetSession(TQDXTableOwner* session);

    // The table classes the session accepts, in order.
    static const std::vector<std::string>& TableClasses();

    // Every definition, in the order below.
    std::vector<TQDXTableDef*> Definitions();

    // The in-memory tables (declared before the definitions, which use them until
    // they are gone).
    kiv::TKivMemoryData TblData;        // "ItemsBars": the bar table
    kiv::TKivMemoryData TblFullData;    // "FullItemsBars": bars with ask and bid
    kiv::TKivMemoryData TblParameters;  // "ClientOptions"
    kiv::TKivMemoryData TblItems;       // "Items"
    kiv::TKivMemoryData TblIntervals;   // "StdIntervals"
    kiv::TKivMemoryData TblIfa;         // "IntervalsForItem"
    kiv::TKivMemoryData TblQuotes;      // "UserQuotes"
    kiv::TKivMemoryData TblTime;        // "Time"
    kiv::TKivMemoryData TblNews;        // "News"
    kiv::TKivMemoryData TblSnap;        // "Snap"

    TQDXTableDef DefData;
    TQDXTableDef DefFullData;
    TQDXTableDef DefParameters;
    TQDXTableDef DefItems;
    TQDXTableDef DefIntervals;
    TQDXTableDef DefIfa;
    TQDXTableDef DefQuotes;
    TQDXTableDef DefTime;
    TQDXTableDef DefNews;
    TQDXTableDef DefSnap;

    // The tables that views show (the data sources of the grids).
    kiv::TKivMemoryData* SrcData() { return &TblData; }
    kiv::TKivMemoryData* SrcItems() { return &TblItems; }
    kiv::TKivMemoryData* SrcQuotes() { return &TblQuotes; }
    kiv::TKivMemoryData* SrcNews() { return &TblNews; }

    // When the last "Snap" request went out (0 = never).
    kiv::TDateTime LastSnapRequest = 0;

    // After a record is posted to the quotes table, and to the news, snapshot and
    // item-period tables; the quote and news parts act on them.
    void TblQuotesAfterPost(kiv::TKivMemoryData& table);
    void TblNewsAfterPost(kiv::TKivMemoryData& table);

signals:
    void QuotePosted(kiv::TKivMemoryData* table);
    void NewsPosted(kiv::TKivMemoryData* table);

private:
    void AddBarFields(kiv::TKivMemoryData& table);
};
