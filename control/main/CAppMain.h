#pragma once

#include <functional>
#include <string>

// Starts Lumarix inside a running QApplication: names and look of the program, the socket layer,
// then the main window until the operator closes it.
class CAppMain {
public:
    // True when the system can make the program's UDP socket.
    using SocketLayerProbe = std::function<bool()>;

    explicit CAppMain(SocketLayerProbe socketLayerReady = SocketLayerReady);

    // The program's exit status. With a `trafficLog` path the window logs every frame there from
    // the start.
    int Run(const std::string& trafficLog = {});

    static bool SocketLayerReady();
    // The program's names, icon and font; Run() does this first.
    static void SetUpApplication();

private:
    SocketLayerProbe socketLayerReady_;
};
