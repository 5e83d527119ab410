#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/users/Users.h"
#include "daemon/videohub/RouterBlocks.h"
#include "daemon/videohub/RouterSite.h"

// One client connection of the open router protocol, without the socket: it sends the first dump
// on Start, takes what the client sends (Feed), answers each request block ACK or NAK, and keeps
// the client's view true: after every change of the site (Refresh) it sends the lines that differ
// from what this client was told, and once a request has ended it sends the current lines of
// whatever the request named that no update covered, so that a route the device did not take
// shows the true route. Locks are shown from this client's side: O its own, L another's, U free.
//
// The client's role decides: viewer reads and pings; operator routes, sets labels and takes and
// drops its own locks; admin also forces another's lock open (F). A route for an output that
// another holds is refused before anything is sent. A connection's locks end with it.
class RouterSession {
public:
    using Sink = std::function<void(std::string_view text)>;

    // `actor.user` names this connection alone: it is the owner of the locks it takes.
    RouterSession(RouterSite& site, Actor actor, Role role, Sink sink);
    ~RouterSession();
    RouterSession(const RouterSession&) = delete;
    RouterSession& operator=(const RouterSession&) = delete;

    void Start();  // the first dump
    // Bytes as they arrive, in any pieces; false once the client passed a bound of the reader
    // (close the connection: nothing after it is taken).
    bool Feed(std::string_view bytes);
    // The site changed: the lines that differ from what this client was told.
    void Refresh(const RouterSnapshot& now);
    // The connection is gone: its locks are dropped and nothing more is sent.
    void End();

    const Actor& Who() const { return actor_; }

    // The status blocks that carry one line per port, in the order of the first dump.
    enum class Item { InputLabel, OutputLabel, Route, Lock };

private:
    using Watch = std::vector<std::pair<Item, int>>;  // items a request named, 0-based
    struct Answer {
        bool ok = false;
        std::string after;  // what follows the ACK (a query's block)
        Watch watch;        // sent after the request unless an update covered them
    };
    struct Stamped {
        Watch items;
        std::vector<unsigned> stamps;
    };

    void Handle(const RouterBlock& block);
    Answer Request(const RouterBlock& block);
    Answer Query(std::string_view name) const;
    Answer SetLabels(Item item, const std::vector<std::string>& lines);
    Answer SetRoutes(const std::vector<std::string>& lines);
    Answer SetLocks(const std::vector<std::string>& lines);

    std::optional<std::string> ItemText(const RouterSnapshot& view, Item item, int index) const;
    std::string ItemBlock(const RouterSnapshot& view, Item item,
                          const std::vector<int>& indices) const;
    std::string FullBlock(const RouterSnapshot& view, Item item) const;
    std::string DeviceBlock(const RouterSnapshot& view) const;
    std::string StatusDump(const RouterSnapshot& view);  // every block but the preamble

    Stamped Stamp(Watch items) const;
    // The current lines of the items whose stamp has not moved since `stamped`.
    void SendUncovered(const Stamped& stamped);
    void Send(std::string_view text);

    RouterSite& site_;
    Actor actor_;
    Actor forcing_;  // the same connection when it forces another's lock open
    Role role_;
    Sink sink_;
    RouterBlockReader reader_;
    RouterSnapshot told_;  // what this client was told last
    // Per item and port, how often a line was sent: a request's lines are sent after it unless
    // an update sent them meanwhile.
    std::array<std::array<unsigned, kSitePorts>, 4> stamps_{};
    bool holding_ = false;  // updates wait while a request is answered: ACK comes first
    bool missed_ = false;   // an update came while holding
    bool ended_ = false;
    std::shared_ptr<RouterSession*> self_;  // routes that end after the session find it gone
};
