// The main window and its client data server (Ms1): when it listens, what the main window
// does when clients come and go, and the list of connected clients.
#include <string>

#include "app/vornwnd.h"
#include "platform/prompter.h"

void TVornWnd::ConnectClientServer() {
    Ms1.OnLog = [this](const std::string& text) { App.WriteToLog(nullptr, text); };
    connect(&Ms1, &TMSServerSocket::DBCClientConnected, this, &TVornWnd::Ms1DBCClientConnected);
    connect(&Ms1, &TMSServerSocket::DBCClientDisconnected, this, &TVornWnd::Ms1DBCClientDisconnected);
}

void TVornWnd::Ms1Activate() {
    if (ms1_activated_) return;
    ms1_activated_ = true;
    ApplyClientServer();
}

void TVornWnd::ApplyClientServer() {
    if (!ms1_activated_ || closed_) return;
    const int port = static_cast<int>(FrmItemsList.EdtMsPort);
    const bool all_addresses = FrmItemsList.EdtMsAllAddresses;
    // A new port or address takes effect at once: the server listens again.
    if (!FrmItemsList.EdtMs || Ms1.Port != port || Ms1.ListenOnAllAddresses != all_addresses) Ms1.Close();
    if (FrmItemsList.EdtMs && !Ms1.Active()) {
        Ms1.Port = port;
        Ms1.ListenOnAllAddresses = all_addresses;
        Ms1.LogToFile = App.LogToFile;
        Ms1.Open();
    }
    UpdateControls();
}

void TVornWnd::Ms1DBCClientConnected(const std::string& name) {
    defQorClient* client = Ms1.FindClient(name);
    if (client == nullptr) return;
    if (ApplyClientKind(*client, FrmItemsList.EdtOmRecType == TOmegaRecordType::BidRecord))
        OmegaClientConnected = true;
}

void TVornWnd::Ms1DBCClientDisconnected(const std::string& name) {
    if (name.find("Omega Server") != std::string::npos) OmegaClientConnected = false;
}

void TVornWnd::ItmViewClientsClick() { platform::Prompter().Information("clients", ClientsListText(Ms1)); }
