// TDm (instance Dm): the data module that owns the item catalogue tables: the combined
// catalogue of every active folder, the catalogue of the folder in hand and the list of
// data folders with their sources.
#pragma once

#include <QObject>

#include <string>

#include "kiv/kivmemds.h"

class TDm : public QObject {
    Q_OBJECT

public:
    explicit TDm(QObject* parent = nullptr);
    ~TDm() override;

    // Adds the catalogue fields in their order: Name, Period, Active, Symbol, LoadDate,
    // Reserved, PeriodStr, IsNew, IsExpired, and Directory when with_directory is set
    // (only the combined catalogue knows which folder an item lives in). The table must
    // be closed; it is left closed.
    static void AddCatalogueFields(kiv::TKivMemoryData& table, bool with_directory);

    // The combined catalogue: every item of every active folder, folder by folder.
    kiv::TKivMemoryData TblOptions;
    // The catalogue of one folder: the one the options dialog or the bar writer has open.
    kiv::TKivMemoryData TblOptionsDir;
    // The data folders: Active, Directory (ending with "/"), Source.
    kiv::TKivMemoryData TblSources;

    // How each folder's items are ordered in the combined catalogue; the item grid
    // changes them. SortDirection is +1 for ascending, -1 for descending.
    std::string SortField = "Name";
    int SortDirection = 1;
};
