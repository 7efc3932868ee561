// TFrmItemsList (instance FrmItemsList): the options dialog without its widgets. Every
// user setting lives here as the value of the control that shows it (the members named
// Edt…), and the rest of the program reads the settings from these members. It also owns
// the editing of the catalogue: the data folders, the item matrix of the folder in hand,
// the combined catalogue of all active folders, and the storing of all of it.
//
// The Qt dialog is a thin view: it shows these members, writes the user's changes into
// them and calls the handlers below (Btn…Click, Edt…Change, GrdChkItems…). Questions and
// messages go through platform::Prompter(). What belongs to the main window is reached
// through the hooks, which may be left empty.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/data.h"
#include "catalogue/download_stage.h"
#include "catalogue/items_list_matrix.h"
#include "catalogue/login_settings_servers.h"
#include "catalogue/modal_result.h"
#include "catalogue/settings_choices.h"
#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "qdx/wire/service_discovery.h"

class TrDm;

// The "Auto upgrade" page's four settings, which the self-update component keeps.
struct TAutoUpgradeSettings {
    bool UseLan = false;
    std::string LanPath;
    bool UseFtp = false;
    std::string FtpPath;
};

class TFrmItemsList : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kSettingsKey = "\\SOFTWARE\\Morva\\Vorn4";
    static constexpr const char* kSourcesKey = "\\SOFTWARE\\Morva\\Vorn4\\Sources";
    static constexpr const char* kCatalogueFile = "IMASTER";
    static constexpr const char* kSourceMorva = "Morva";
    static constexpr const char* kSourceRorUror = "rorUror";
    // What a user without an active data folder is told to do next.
    static constexpr const char* kNoFolderHint = "Add a data folder in Options, then tick the items to download";
    // Presence of this window class means MetaStock is running.
    static constexpr const char* kMetaStockWindow = "MetaStockMainWnd";

    TFrmItemsList(TDm& dm, TrDm* rdm, QObject* parent = nullptr);
    ~TFrmItemsList() override;

    TDm& Dm;
    TrDm* rDm;

    // ----- settings, each held as its control's value (stored names in the .cpp table)
    std::string EdtPath;                 // "MSPath": the folder selected on the Items tab
    bool EdtBidAskDownload = false;
    bool EdtDataMix = false;
    double EdtPeriod = 30;               // minutes, 2 … 1000000, whole
    bool EdtKeepConnection = true;
    bool EdtMs = false;
    // The client data server's port and whether clients on other computers may connect
    // (otherwise it listens on the loopback address only).
    double EdtMsPort = 2189;             // 1 … 65535, whole
    bool EdtMsAllAddresses = false;
    bool EdtNotBidAskSend = false;
    bool EdtPermanent = false;
    std::string EdtFast;
    bool EdtScroll = false;
    bool EdtSyncronizeTime = false;
    TLockedItems EdtSkipLockedSecurities = TLockedItems::Ask;
    double EdtMidnightAdj = 0;
    TOnDisconnect EdtOnDisconnect = TOnDisconnect::ManualReconnect;
    TWindowState EdtWindowState = TWindowState::Normal;
    bool EdtEnableNews = false;
    TNewsBodyDownload EdtShowNewsBody = TNewsBodyDownload::OnRequest;
    double EdtNewsDays = 2;              // 0 … 9999
    double EdtNewsWarnSize = 16;         // 0 … 9999
    bool EdtNewsSelectNew = false;
    bool EdtEnableOmegaExport = false;
    bool EdtEnableOmegaImport = false;
    std::string EdtOMZPath;
    TOmegaRecordType EdtOmRecType = TOmegaRecordType::TradeRecord;
    bool EdtEnsignEnabled = false;
    std::string EdtEnsignPath;
    double EdtDRTAdj = -2;
    double EdtEnsnFileFize = 5000;
    bool EdtEnaTradingSol = false;
    bool EdtSendOrSave = true;
    double EdtSendOrSaveInterval = 1.5;  // one decimal
    // The receiving device's web server with its ticker list: "host" or "host:port" (port
    // 80 when none is given); empty: the list is not fetched.
    std::string EdtDeviceItemsHost;

    // "Auto upgrade": the self-update component's settings while the dialog is open
    // (copied in by FormShow, back by OK, Apply and "&Check now"); each location field
    // follows its check box, "&Check now" either of them.
    bool EdtLanUpdate = false;
    std::string EdtLanLocation;  // "Location:", at most 255 characters
    bool EdtFtpUpdate = false;
    std::string EdtFtpLocation;
    std::string LblUpdateStatus;
    bool BtnCheckNowEnabled = false;

    // The news controls ("Download news body:", the two numbers, "Auto select last
    // message") follow "Enable news".
    bool NewsControlsEnabled = false;

    // ----- dialog state
    bool Modified = false;
    bool FolderModified = false;
    bool AskOnClose = false;
    bool ApplyEnabled = false;
    std::string CurrentFolder;            // whose items are in TblOptionsDir and the matrix
    std::vector<std::string> FullNames;   // the source's full names, in matrix row order
    TCheckGrid GrdChkItems;
    TFrmCopt FrmCopt;                     // the stored server list
    TFrmCopt::TServerGrid GrdServers;     // the hidden "Servers" tab
    TModalResult ModalResult = TModalResult::mrNone;
    // The control the view should focus after a refused source edit ("EdtSrcDirectory"
    // or "EdtSrcSource"); empty otherwise.
    std::string FocusRequest;

    // Sources tab editor.
    std::string EdtSrcDirectory;  // "Directory:"
    // "Data source:": "Morva", "rorUror" or empty; a first folder is the server's.
    std::string EdtSrcSource = kSourceMorva;

    // ----- hooks to the main window
    std::function<void()> ApplyReconnectMode;
    std::function<void()> RegisterEnsignSymbols;
    std::function<void()> UpdateOmegaSymbols;  // "Update symbol database"
    std::function<void()> FillItemGrid;
    std::function<void()> UpdateControls;
    std::function<bool()> IsLoggedIn;
    std::function<bool(const std::string& window_class)> WindowExists;
    std::function<void(kiv::TDateTime)> RaiseLatestLoadDate;
    std::function<void(bool down)> SetMsButton;
    std::function<void()> CompactMetaStockData;
    std::function<void(const std::string& folder, bool force)> RebuildCatalogue;
    // The network query of "List servers"; empty: servers on the local network that answer
    // within 60 ms. Appends what answered and gives the count, or -1.
    std::function<int(std::vector<QDXFoundService>& found)> ListServices;
    // The self-update component: its settings read, its settings replaced and saved, and
    // one interactive check with them (true when it found a version file).
    std::function<TAutoUpgradeSettings()> LoadUpdateSettings;
    std::function<void(const TAutoUpgradeSettings&)> SaveUpdateSettings;
    std::function<bool()> CheckForUpdates;

    // ----- settings and catalogue
    void LoadSettings();
    // Writes every setting and the data folders in one change of the settings file.
    void SaveSettings();
    void Reload();
    void BuildCatalogue();
    void LoadFolder(const std::string& folder);
    // False when the folder's file could not be written; the folder then stays modified.
    bool SaveFolder(const std::string& folder);
    std::string SourceOfFolder(const std::string& folder) const;
    bool IsSourceActive(const std::string& source) const;
    bool FindItem(const std::string& name, const std::string& period_text);
    void BeginUpdate();
    void EndUpdate();
    void UpdateApplyButton();
    bool CheckSourceFields();
    // The common change handler of every setting control.
    void EdtPeriodChange();

    // The server has added a group of records to one of its offer tables ("Items",
    // "StdIntervals", "IntervalsForItem"). The offer is kept in the settings only while no
    // pass has started since the login (the controller still waits for the session's
    // tables).
    void ServerOfferArrived(const std::string& table_name, kiv::TKivMemoryData& table, TDownloadStage stage);

    // ----- commands
    // OK (ok true) and Apply.
    void BtnSaveClick(bool ok);
    // Cancel.
    void BtnCloseClick();
    void FormShow();
    // Whether the dialog may close now.
    bool FormCloseQuery();
    void EdtPathChange(const std::string& folder);
    // The user checked or unchecked a cell; the cell's text follows. first_of_change is
    // false for the further cells of one change of several cells.
    void GrdChkItemsCellChange(int row, int col, bool checked, bool first_of_change = true);
    std::string GrdChkItemsHint(int row, int col) const;
    void SetDateForSelectedItems();
    void SetDateForHighlightedItem(int row, int col);
    void EdtMsClick(bool checked);
    void EdtEnableNewsClick(bool checked);
    // The matrix's popup: "Compact MetaStock data" and "Update description" for the folder
    // in "Path to MetaStock files" (created first when missing).
    void ItpCompactMetaStockDataClick();
    void ItpUpdateDescriptionClick();
    // "List servers": the grid's servers and those that answered the query, each once
    // (compared in canonical form), back into the grid; the dialog counts as modified.
    void BtnListServersClick();
    // "Auto upgrade": the check boxes and "&Check now".
    void EdtLanUpdateClick(bool checked);
    void EdtFtpUpdateClick(bool checked);
    void BtnCheckNowClick();
    // "Obtain values from Ensign": the Ensign folder, the record time adjustment and the
    // data file size as Ensign and its real-time server have them.
    void BtnObtainEnsignClick();

    // Sources tab.
    // The current row of the folder grid changed: its folder and source go to the editor.
    void SrcSourcesDataChange();
    void GrdSourcesActiveClick(int row, bool active);
    void BtnAddClick();
    void BtnReplaceClick();
    void BtnDeleteClick();

private:
    void SaveSteps();
    void MarkFolderModified();
    bool AskDate(kiv::TDateTime initial, kiv::TDateTime& entered);
    void MakeSourceDirectoriesEndWithDelimiter();
    void ShowAutoUpgrade();
    void SaveAutoUpgrade();
    void EnableAutoUpgradeControls();

    int update_depth_ = 0;
    kiv::TBookmark dir_position_;
    bool source_editor_busy_ = false;
};
