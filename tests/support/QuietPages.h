#pragma once

#include <string>

#include "control/main/PageOperations.h"

// Pages that take every operation and do nothing, for tests about the links and the replies'
// way in rather than about what the pages show.
class QuietPages : public IRoutingPageOps,
                   public IEdidPageOps,
                   public IIpConfigPageOps,
                   public INetConnectPageOps,
                   public ISystemPageOps {
public:
    void ShowRoute(int) override {}
    void ShowAllRoutes() override {}
    void EndWait() override {}
    void NoteSetSuccess() override {}
    void StartReleaseTimer() override {}
    void AppendLog(const std::string&) override {}
    void ShowInputSetting(int) override {}
    void SetStatusText(const std::string&) override {}
    void ShowIpConfig() override {}
    void RequestIpConfig() override {}
    void RequestFullStateUdp() override {}
    void SendUdpFrame(const std::string&) override {}
    void SetDebugState(int) override {}
    void StartUpload() override {}
    void HandleUploadRequest(int) override {}

    MainDialogPages Pages() { return {*this, *this, *this, *this, *this}; }
};
