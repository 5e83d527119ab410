#pragma once
// What the reply dispatcher and the main dialog call on the pages. Each page's logic class
// implements its interface; tests use recording fakes.

#include <string>
#include <string_view>

class IRoutingPageOps {
public:
    virtual ~IRoutingPageOps() = default;
    virtual void ShowRoute(int output) = 0;  // output 1-8
    virtual void ShowAllRoutes() = 0;
    virtual void EndWait() = 0;
    virtual void NoteSetSuccess() = 0;     // a set result 1, before EndWait or the release
    virtual void StartReleaseTimer() = 0;  // timer 2, 1000 ms
    virtual void AppendLog(const std::string& text) = 0;
};

class IEdidPageOps {
public:
    virtual ~IEdidPageOps() = default;
    virtual void ShowInputSetting(int input) = 0;  // input 1-8
    virtual void EndWait() = 0;
    virtual void NoteSetSuccess() = 0;     // a set result 1, before EndWait or the release
    virtual void StartReleaseTimer() = 0;  // timer 2, 3000 ms
    virtual void SetStatusText(const std::string& text) = 0;
};

class IIpConfigPageOps {
public:
    virtual ~IIpConfigPageOps() = default;
    virtual void ShowIpConfig() = 0;
    virtual void RequestIpConfig() = 0;
};

class INetConnectPageOps {
public:
    virtual ~INetConnectPageOps() = default;
    virtual void RequestFullStateUdp() = 0;
    virtual void SendUdpFrame(const std::string& text) = 0;
};

class ISystemPageOps {
public:
    virtual ~ISystemPageOps() = default;
    virtual void SetDebugState(int value) = 0;
    virtual void StartUpload() = 0;
    virtual void HandleUploadRequest(int kind) = 0;
};

// The five pages' operations, handed to the main dialog once the pages exist.
struct MainDialogPages {
    IRoutingPageOps& routing;
    IEdidPageOps& edid;
    IIpConfigPageOps& ipConfig;
    INetConnectPageOps& netConnect;
    ISystemPageOps& system;
};

// The main dialog's own operations that replies reach.
class IMainDialogOps {
public:
    virtual ~IMainDialogOps() = default;
    virtual void ShowDeviceName() = 0;
    virtual void AnswerChallenge() = 0;
};

// The send helper every page uses: serial when open, else network when on, else false.
class IFrameSender {
public:
    virtual ~IFrameSender() = default;
    virtual bool SendFrame(const std::string& text) = 0;
};

// Status texts of the main dialog: routing page log, EDID page status line, or both.
enum LogTarget { LOG_ROUTING = 0, LOG_EDID = 1, LOG_BOTH = 2 };

class IStatusLog {
public:
    virtual ~IStatusLog() = default;
    virtual void LogMessage(const std::string& text, int target) = 0;
};

// Receives the text of one datagram accepted from the connected device.
class INetworkTextSink {
public:
    virtual ~INetworkTextSink() = default;
    virtual void FeedNetworkText(std::string_view datagram) = 0;
};

class IMessageBoxes;
struct DeviceState;
struct LinkState;

// What every page's logic is built with; each page adds its own timers and view.
struct PageContext {
    DeviceState& device;
    LinkState& links;
    IFrameSender& sender;
    IMessageBoxes& boxes;
};
