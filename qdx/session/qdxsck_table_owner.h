// How the remote tables reach their session: TQDXSck's side of TQDXTableOwner.
#pragma once

#include "qdx/session/qdxtabledef.h"

class TQDXSck;

// TQDXSck's side of TQDXTableOwner. It holds only a reference to its session, so it must not
// outlive it; every override forwards to that session or the prompter.
class TQDXSckTableOwner : public TQDXTableOwner {
public:
    explicit TQDXSckTableOwner(TQDXSck& session) : session_(session) {}
    TQDXSck& Session() const { return session_; }

    int16_t NextSeq() override;
    int SendPkt(uint8_t* packet) override;
    void ProcessError(int code) override;
    void WriteToLog(std::string_view text) override;
    bool LoggedIn() const override;
    TQDXApplication* QDXApp() const override;
    int Decimals() const override;
    bool CheckDuplicates() const override;
    bool AutoRequestItems() const override;
    bool AskYesNo(const std::string& question) override;
    void ShowMessage(const std::string& text) override;
    void AddTable(TQDXTableDef* table) override;
    void RemoveTable(TQDXTableDef* table) override;
    void MessageRecordAdded(TQDXTableDef& table) override;

private:
    // Reference, not ownership: the session is neither copied nor destroyed here.
    TQDXSck& session_;
};
