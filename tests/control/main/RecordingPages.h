/*
 * Turns calls on the page, dialog and log interfaces into lines of text in one shared list, so a
 * test can compare a whole sequence with a single equality check. Each nested recorder holds a
 * reference to that list and appends to it as it is called, which preserves the order between
 * different pages as well as within one. Pages() hands the recorders to the code under test; the
 * expected strings must match the prefixes and spacing written here.
 */
#pragma once

#include <string>
#include <vector>

#include "control/main/PageOperations.h"

// Every page operation, status line and main-dialog operation, recorded in call order as
// "page.Operation argument".
struct RecordingPages {
    // The nested recorders refer to this very vector. A copied RecordingPages would have recorders
    // that still write into the original's list, so pass it by reference. Clearing the list
    // between steps is fine.
    std::vector<std::string> calls;

    // Arguments follow the name after one blank, so ShowRoute(4) is recorded as "routing.ShowRoute
    // 4"; operations without arguments are recorded without a trailing blank.
    struct Routing : IRoutingPageOps {
        std::vector<std::string>& c;
        explicit Routing(std::vector<std::string>& calls) : c(calls) {}
        void ShowRoute(int output) override {
            c.push_back("routing.ShowRoute " + std::to_string(output));
        }
        void ShowAllRoutes() override { c.push_back("routing.ShowAllRoutes"); }
        void EndWait() override { c.push_back("routing.EndWait"); }
        void NoteSetSuccess() override { c.push_back("routing.NoteSetSuccess"); }
        void StartReleaseTimer() override { c.push_back("routing.StartReleaseTimer"); }
        void AppendLog(const std::string& text) override {
            c.push_back("routing.AppendLog " + text);
        }
    } routing{calls};

    struct Edid : IEdidPageOps {
        std::vector<std::string>& c;
        explicit Edid(std::vector<std::string>& calls) : c(calls) {}
        void ShowInputSetting(int input) override {
            c.push_back("edid.ShowInputSetting " + std::to_string(input));
        }
        void EndWait() override { c.push_back("edid.EndWait"); }
        void NoteSetSuccess() override { c.push_back("edid.NoteSetSuccess"); }
        void StartReleaseTimer() override { c.push_back("edid.StartReleaseTimer"); }
        void SetStatusText(const std::string& text) override {
            c.push_back("edid.SetStatusText " + text);
        }
    } edid{calls};

    struct IpConfig : IIpConfigPageOps {
        std::vector<std::string>& c;
        explicit IpConfig(std::vector<std::string>& calls) : c(calls) {}
        void ShowIpConfig() override { c.push_back("ip.ShowIpConfig"); }
        void RequestIpConfig() override { c.push_back("ip.RequestIpConfig"); }
    } ipConfig{calls};

    struct NetConnect : INetConnectPageOps {
        std::vector<std::string>& c;
        explicit NetConnect(std::vector<std::string>& calls) : c(calls) {}
        void RequestFullStateUdp() override { c.push_back("net.RequestFullStateUdp"); }
        void SendUdpFrame(const std::string& text) override {
            c.push_back("net.SendUdpFrame " + text);
        }
    } netConnect{calls};

    struct System : ISystemPageOps {
        std::vector<std::string>& c;
        explicit System(std::vector<std::string>& calls) : c(calls) {}
        void SetDebugState(int value) override {
            c.push_back("system.SetDebugState " + std::to_string(value));
        }
        void StartUpload() override { c.push_back("system.StartUpload"); }
        void HandleUploadRequest(int kind) override {
            c.push_back("system.HandleUploadRequest " + std::to_string(kind));
        }
    } system{calls};

    // Implements two interfaces in one object, so log messages and dialog calls land in the same
    // sequence. Log lines have their own form, target before text: LogMessage("Set success!", 2)
    // gives "log 2 Set success!".
    struct Dialog : IMainDialogOps, IStatusLog {
        std::vector<std::string>& c;
        explicit Dialog(std::vector<std::string>& calls) : c(calls) {}
        void ShowDeviceName() override { c.push_back("dialog.ShowDeviceName"); }
        void AnswerChallenge() override { c.push_back("dialog.AnswerChallenge"); }
        void LogMessage(const std::string& text, int target) override {
            c.push_back("log " + std::to_string(target) + " " + text);
        }
    } dialog{calls};

    // The result refers to the recorders in this object and doesn't copy them, so this object must
    // outlive whatever receives it. The order follows the fields of MainDialogPages.
    MainDialogPages Pages() { return {routing, edid, ipConfig, netConnect, system}; }
};
