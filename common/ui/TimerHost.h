#pragma once

// The per-window timers of a page or dialog. Ticks arrive on the user-interface thread through
// ITimerClient::OnTimer of the object the host was made for. Starting a running id restarts it
// with the new period; stopping an id that does not run is harmless.
class ITimerHost {
public:
    virtual ~ITimerHost() = default;
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void StopTimer(int id) = 0;
};

class ITimerClient {
public:
    virtual ~ITimerClient() = default;
    virtual void OnTimer(int id) = 0;
};
