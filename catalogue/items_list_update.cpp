// The "Auto upgrade" page: the self-update component's four settings and "&Check now".
#include "catalogue/items_list.h"
#include "platform/prompter.h"

// Reloads the four values from the component, or shows defaults when no loader is set, and clears
// the last status text.
void TFrmItemsList::ShowAutoUpgrade() {
    LblUpdateStatus.clear();
    const TAutoUpgradeSettings settings = LoadUpdateSettings ? LoadUpdateSettings() : TAutoUpgradeSettings{};
    EdtLanUpdate = settings.UseLan;
    EdtLanLocation = settings.LanPath;
    EdtFtpUpdate = settings.UseFtp;
    EdtFtpLocation = settings.FtpPath;
    EnableAutoUpgradeControls();
}

void TFrmItemsList::SaveAutoUpgrade() {
    if (SaveUpdateSettings) SaveUpdateSettings({EdtLanUpdate, EdtLanLocation, EdtFtpUpdate, EdtFtpLocation});
}

void TFrmItemsList::EnableAutoUpgradeControls() {
    // Without the component there is nothing to check.
    BtnCheckNowEnabled = (EdtLanUpdate || EdtFtpUpdate) && CheckForUpdates != nullptr;
}

// Each checkbox also decides again whether Check now can be used.
void TFrmItemsList::EdtLanUpdateClick(bool checked) {
    EdtLanUpdate = checked;
    EnableAutoUpgradeControls();
    EdtPeriodChange();
}

void TFrmItemsList::EdtFtpUpdateClick(bool checked) {
    EdtFtpUpdate = checked;
    EnableAutoUpgradeControls();
    EdtPeriodChange();
}

void TFrmItemsList::BtnCheckNowClick() {
    if (!CheckForUpdates) return;
    // The button stays off during the check, and the page's values are handed to the component
    // before the check runs; afterwards the button follows the checkboxes again.
    BtnCheckNowEnabled = false;
    SaveAutoUpgrade();
    if (!CheckForUpdates())
        platform::Prompter().Information("no-remote-version", "No remote version information found.");
    EnableAutoUpgradeControls();
}
