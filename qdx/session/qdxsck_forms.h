// The windows a session opens, as models without widgets: the login window and the
// profiles window. The desktop shows them through TQDXSessionViews and forwards the
// user's clicks to their handlers; tests and unattended runs drive the handlers
// themselves. Boxes they raise go through the prompter.
#pragma once

#include <string>
#include <vector>

class TQDXSck;
class TQDXLoginForm;
class TQDXProfilesForm;

// What the desktop implements to show the session's windows.
class TQDXSessionViews {
public:
    virtual ~TQDXSessionViews() = default;
    // The model changed: shown, hidden, fields enabled or disabled, brought to front.
    virtual void LoginFormChanged(TQDXLoginForm& form) = 0;
    virtual void ProfilesFormChanged(TQDXProfilesForm& form) = 0;
    // A record's details: the text itself, or with is_url a "file://" address to open.
    virtual void ShowDetails(const std::string& title, const std::string& body, bool is_url) = 0;
};

// The "Login" window: user name, password, server (with the remembered list) and, when
// the session offers account types, the account type.
class TQDXLoginForm {
public:
    explicit TQDXLoginForm(TQDXSck& session);

    std::string Caption = "Login";
    std::string UserName;  // at most 80 characters
    std::string Password;  // at most 80 characters; never stored
    std::string Server;    // at most 255 characters
    std::vector<std::string> ServerList;
    // "Real", "Demo", "Contest", then "Admin" and "Old" as the session's ShowAccType says;
    // empty when no account type is offered.
    std::vector<std::string> AccTypes;
    int AccTypeIndex = -1;
    // A login memory the session's owner keeps and shares with its own login (a registry
    // key): the window opens on it and never writes it; the owner remembers the logins
    // that work. Empty: the window keeps its settings under RegistryKey() itself.
    std::string SharedKey;

    bool Visible() const { return visible_; }
    bool FieldsEnabled() const { return fields_enabled_; }
    bool OkEnabled() const { return fields_enabled_; }
    int RaisedCount() const { return raised_; }

    // Fills the fields from the session and the registry and shows the window.
    void Show();
    void BringToFront();
    void EnableFields(bool enabled);
    // OK: checks the port, remembers the settings and logs in. False when the server
    // text was refused (the window stays as it is).
    bool OkClick();
    void CancelClick();
    // Re-enables the fields, saves the settings and hides the window.
    void Close();

    // The account prefix of the chosen type: its first letter in lower case, none for
    // "Old".
    std::string ChosenPrefix() const;
    // The registry key of the login settings: SharedKey when set, else application key +
    // SocketRegEntry + "\Login".
    std::string RegistryKey() const;

private:
    void Changed();
    void SaveSettings();

    TQDXSck& session_;
    bool visible_ = false;
    bool fields_enabled_ = true;
    int raised_ = 0;
};

// The profiles window: the server's profiles headed by "<not listed>", and the buttons
// "Se&t", "&Save", "&Delete", "&Rename", "&Options" and "&Close".
class TQDXProfilesForm {
public:
    static constexpr const char* kNotListed = "<not listed>";

    explicit TQDXProfilesForm(TQDXSck& session);

    std::string Caption = "Profiles";
    std::vector<std::string> Names;  // "<not listed>" first
    int Selected = 0;
    bool DuringLogin() const { return during_login_; }
    bool Visible() const { return visible_; }

    // Reloads the names and the caption from the session.
    void Refresh();
    // Shows the window; during_login: opened by the silent listing while logging in.
    void Open(bool during_login);

    void SetClick();
    void SaveClick();
    void DeleteClick();
    void RenameClick();
    void OptionsClick();
    // Fires AfterProfilesDialog and, when opened by the silent listing during login,
    // goes on with the login.
    void CloseClick();
    // Hides the window without going on (the session is closing it).
    void Dismiss();

private:
    // The selected name, or the one the user types for "<not listed>"; empty: nothing.
    std::string ChosenName();
    void SendProfile(int kind, const std::string& name, const std::string& new_name = {});
    void Changed();

    TQDXSck& session_;
    bool during_login_ = false;
    bool visible_ = false;
};
