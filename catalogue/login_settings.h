// TFrmILogin (instance FrmILogin): what the login dialog holds and does, without the
// widgets. The window that shows it fills it from the registry and lets the user edit it;
// the download reads the account, host and port from it after OK.
//
// The values under kLoginKey are the program's one login memory: the Start login and the
// session's own login window (the one that comes back after a failed login) both open on
// them, and only a login that worked changes them (RememberWorkingLogin), so both offer
// the last server and account type that worked.
#pragma once

#include <string>
#include <vector>

#include "catalogue/modal_result.h"

class TFrmILogin {
public:
    static constexpr const char* kLoginKey = "\\SOFTWARE\\Morva\\Vorn4\\Login";
    static constexpr size_t kMaxName = 80;
    static constexpr size_t kMaxPassword = 80;
    static constexpr size_t kMaxServer = 255;

    // "Real", "Demo", "Contest": the choices of EdtAccType.
    static const std::vector<std::string>& AccountTypes();

    int EdtAccType = -1;       // index into AccountTypes(), -1 when none is chosen
    std::string EdtName;       // "User name:"
    std::string EdtPassword;   // "Password:"; kept in memory only
    std::string EdtServer;     // "Server:": host ":" port, optionally a blank and a remark
    std::vector<std::string> ServerList;  // servers used before, most recent first
    std::string AccountPrefix;  // "r", "d", "c" or empty
    std::string ServerHost;     // parsed by OK
    int ServerPort = 0;
    bool ControlsEnabled = true;
    TModalResult ModalResult = TModalResult::mrNone;

    // The edit controls' limits: longer texts are cut.
    void EdtNameChange(const std::string& text);
    void EdtPasswordChange(const std::string& text);
    void EdtServerChange(const std::string& text);

    // Name, server, server list and prefix from the registry, and the account type that
    // goes with the prefix (no match leaves the choice as it was).
    void LoadFromRegistry();
    // Name, server, prefix and server list to the registry in one write. Never the
    // password. False when the registry could not be changed.
    bool StoreToRegistry() const;
    // A login that worked, whichever window it came from: its server text goes to the top
    // of the remembered list and becomes "Server", with its account prefix and user name.
    // Never the password. False when the registry could not be changed.
    static bool RememberWorkingLogin(const std::string& server, const std::string& prefix,
                                     const std::string& user_name);

    void EdtAccTypeChange(int index);
    // Leaving the server field: a non-empty server moves to the top of the list.
    void EdtServerExit();
    // Parses the server into host and port (ParseServerAddress). A missing port, or one
    // that is not a number from 1 to 65535, shows "Invalid port in address '…'." and keeps
    // the dialog open (false); otherwise the server moves to the top of the list, the
    // controls are disabled and the result is OK.
    bool BtnOkClick();
    void BtnCancelClick();
    // However the dialog closes: the controls are enabled again.
    void Close();

private:
    void MoveServerToTop(const std::string& server);
};
