// The hub's devices, routes and commands, the guard, and the events of the devices' states.
#include "daemon/hub/SiteHub.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <algorithm>
#include <iterator>
#include <utility>

#include "daemon/Log.h"
#include "daemon/hub/CommandRecord.h"
#include "daemon/hub/HubJournal.h"
#include "daemon/hub/HubJson.h"
#include "daemon/hub/SiteDevice.h"
#include "daemon/site/SiteDatabase.h"

namespace {

// Unanswered becomes Timeout and not Failed, because the command may have taken effect. A refusal
// falls through to Failed.
HubError ErrorOf(const CommandOutcome& outcome) {
    if (outcome.ok) {
        return HubError::None;
    }
    switch (outcome.why) {
        case CommandOutcome::Failure::Unanswered:
            return HubError::Timeout;
        case CommandOutcome::Failure::Offline:
            return HubError::Offline;
        case CommandOutcome::Failure::Refused:
            break;
    }
    return HubError::Failed;
}

// The words are keys of the per-device command counters, so changing one starts a new count beside
// the old.
const char* ResultWord(HubError error) {
    switch (error) {
        case HubError::None:
            return "ok";
        case HubError::Offline:
            return "offline";
        case HubError::Timeout:
            return "timeout";
        default:
            return "failed";
    }
}

// Index k holds the input of output k + 1. An entry that is no number reads as 0 and, like any
// other outside 1 to kSitePorts, leaves its output without a value; a missing or short array does
// the same for the outputs it lacks. Thus [3, 0] sets output 1 to input 3 and leaves the rest
// unset.
std::array<std::optional<int>, kSitePorts> RoutesOf(const QJsonObject& state) {
    std::array<std::optional<int>, kSitePorts> routes;
    const QJsonArray reported = state.value(u"routes").toArray();
    for (int k = 0; k < kSitePorts && k < reported.size(); ++k) {
        const int input = reported.at(k).toInt();
        if (input >= 1 && input <= kSitePorts) {
            routes[k] = input;
        }
    }
    return routes;
}

std::string NoDevice(const std::string& id) {
    return "No device " + id + " in this site.";
}

}  // namespace

// Returns null and fills `error` when the database does not open. Without a clock the system's
// time in milliseconds since 1970 is used.
std::unique_ptr<SiteHub> SiteHub::Open(const Settings& settings, DeviceLinkFactory factory,
                                       std::string& error, SiteClock clock) {
    SiteDatabase::Opened opened = SiteDatabase::Open(settings.databasePath);
    if (!opened.database) {
        error = opened.error;
        return nullptr;
    }
    if (!clock) {
        clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
    return std::unique_ptr<SiteHub>(new SiteHub(settings, std::move(factory), std::move(clock),
                                                std::move(opened.database),
                                                std::move(opened.state)));
}

SiteHub::SiteHub(const Settings& settings, DeviceLinkFactory factory, SiteClock clock,
                 std::unique_ptr<SiteDatabase> database, SiteState state)
    : settings_(settings),
      factory_(std::move(factory)),
      clock_(std::move(clock)),
      database_(std::move(database)),
      journal_(std::make_unique<HubJournal>(*database_)) {
    BuildModel(std::move(state));
    // Entries loaded from the database count as published, so a restart does not send the old
    // history again as new events.
    if (!model_->State().history.empty()) {
        publishedHistory_ = model_->State().history.back().id;
    }
    for (const DeviceConfig& config : settings_.devices) {
        AddDevice(config);
    }
}

// Stopping in the body, while the members still exist, lets the last availability changes reach
// events_. The devices' own destructors then find nothing left to stop.
SiteHub::~SiteHub() {
    Stop();
}

// Takes the device ids and the retention from settings_, so Reload must update those first.
void SiteHub::BuildModel(SiteState state) {
    std::vector<std::string> ids;
    for (const DeviceConfig& config : settings_.devices) {
        ids.push_back(config.id);
    }
    model_ =
        std::make_unique<SiteModel>(ids, std::move(state), *journal_, clock_, settings_.retention);
}

void SiteHub::AddDevice(const DeviceConfig& config) {
    auto device = std::make_unique<SiteDevice>(config, factory_);
    const std::string id = config.id;
    // The handlers keep the id and look the device up again when they run, so an event for a
    // device no longer in the list finds none.
    connect(device.get(), &SiteDevice::StateRead, this, [this, id] { DeviceStateRead(id); });
    connect(device.get(), &SiteDevice::AvailabilityChanged, this,
            [this, id](bool online) { DeviceAvailability(id, online); });
    // In the list before Start, so the first event of its link finds it through Device.
    devices_.push_back(std::move(device));
    if (started_) {
        devices_.back()->Start();
    }
}

void SiteHub::Start() {
    started_ = true;
    for (const auto& device : devices_) {
        device->Start();
    }
}

void SiteHub::Stop() {
    for (const auto& device : devices_) {
        device->Stop();
    }
}

// Takes over the devices and the retention only. A device with the same id and link goes on with
// its link and queue; one that is gone or has another link is stopped, and AddDevice makes a new
// one if its id is still configured. With A unchanged and B on another port, A never goes offline,
// while B is closed, rebuilt and started if the hub is.
void SiteHub::Reload(const Settings& settings) {
    const auto kept = std::stable_partition(devices_.begin(), devices_.end(), [&](auto& device) {
        const auto same = std::find_if(
            settings.devices.begin(), settings.devices.end(),
            [&device](const DeviceConfig& config) { return config.id == device->Id(); });
        if (same == settings.devices.end() || same->link != device->Config().link) {
            return false;
        }
        // Runs inside the partition's test, so each device that stays has its new configuration
        // before any is stopped.
        device->SetConfig(*same);
        return true;
    });
    std::vector<std::unique_ptr<SiteDevice>> gone(std::make_move_iterator(kept),
                                                  std::make_move_iterator(devices_.end()));
    devices_.erase(kept, devices_.end());
    // Removed, or on another link: closed before any new link opens, since a port has one owner.
    // Their commands are answered and their availability published while devices_ holds only
    // whole devices, for anyone who looks at the site meanwhile.
    for (const auto& device : gone) {
        device->Stop();
        // Forgets the text last published, so that a new device under this id has its first state
        // published even if it is the same.
        publishedState_.erase(device->Id());
    }
    gone.clear();
    std::vector<std::unique_ptr<SiteDevice>> running = std::exchange(devices_, {});
    settings_.devices = settings.devices;
    settings_.retention = settings.retention;
    // A copy, since BuildModel replaces the model it comes from.
    SiteState state = model_->State();
    BuildModel(std::move(state));
    for (const DeviceConfig& config : settings_.devices) {
        // Entries already moved back are null, hence the test of `d`. Going through the settings
        // gives devices_ the order of the new configuration.
        const auto it = std::find_if(running.begin(), running.end(), [&config](const auto& d) {
            return d && d->Id() == config.id;
        });
        if (it != running.end()) {
            devices_.push_back(std::move(*it));
        } else {
            AddDevice(config);
        }
    }
}

std::vector<std::string> SiteHub::DeviceIds() const {
    return model_->DeviceIds();
}

// Null for an unknown id. The pointer holds only until a Reload drops the device, so look it up
// again after anything asynchronous.
SiteDevice* SiteHub::Device(const std::string& id) {
    for (const auto& device : devices_) {
        if (device->Id() == id) {
            return device.get();
        }
    }
    return nullptr;
}

bool SiteHub::IsOnline(const std::string& id) const {
    for (const auto& device : devices_) {
        if (device->Id() == id) {
            return device->IsOnline();
        }
    }
    return false;
}

// Empty when the model or the device list does not know the id.
QJsonObject SiteHub::DeviceJson(const std::string& id) const {
    const SiteDeviceState* site = model_->Device(id);
    const SiteDevice* device = nullptr;
    for (const auto& each : devices_) {
        device = each->Id() == id ? each.get() : device;
    }
    if (site == nullptr || device == nullptr) {
        return {};
    }
    QJsonObject json = device->State();
    // Before the first read the state is empty; null in its place means that a client finds these
    // keys in every case.
    for (const char* key : {"name", "routes", "inputs", "network", "debug"}) {
        if (!json.contains(QLatin1String(key))) {
            json[QLatin1String(key)] = QJsonValue();
        }
    }
    // Set after the device's own values, so the site's win where both use a key.
    json[u"id"] = QString::fromStdString(id);
    json[u"online"] = device->IsOnline();
    json[u"display_name"] = QString::fromStdString(model_->DisplayName(id));
    json[u"labels"] = LabelsJson(*model_, id);
    json[u"locks"] = LocksJson(*site);
    json[u"tags"] = TagsJson(site->tags);
    return json;
}

const SiteModel& SiteHub::Model() const {
    return *model_;
}

HubEvents& SiteHub::Events() {
    return events_;
}

// --- devices' states and the guard ---------------------------------------------------------

void SiteHub::DeviceStateRead(const std::string& id) {
    SiteDevice* device = Device(id);
    if (device == nullptr) {
        return;
    }
    // The model compares what the device reports with what it holds, and names in setBack the
    // routes to be restored. A failed store is only logged: the state is still published and the
    // routes are still set back.
    const SiteModel::RouteReport report = model_->ReportRoutes(id, RoutesOf(device->State()));
    if (!report.error.empty()) {
        LogLine(LogLevel::Error, id + ": the routes it reports were not stored: " + report.error);
    }
    PublishHistory();
    PublishState(id, "device");
    for (const ::Route& route : report.setBack) {
        const auto key = std::make_pair(route.device, route.output);
        // Until the guard's command is answered, further reads can name the same output again. The
        // set lets one command per device and output through, and the answer, good or bad, removes
        // the key so that a later read may try again.
        if (!settingBack_.insert(key).second) {
            continue;  // already on its way
        }
        SendRoute(GuardActor(), route, {},
                  [this, key](const HubResult&) { settingBack_.erase(key); });
    }
}

// SiteDevice signals real changes only, so nothing is compared here. The 0 is replaced when
// Publish gives the event its seq.
void SiteHub::DeviceAvailability(const std::string& id, bool online) {
    events_.Publish({0, "availability", id, {{QStringLiteral("online"), online}}, "device"});
}

// Publishes when the device's text differs from the one last published, and whoever comes first
// gets the credit. After a command, its answer calls this with the user's name; the StateRead that
// follows finds the same text and adds no second event under "device". A changed label alone does
// not count, as labels are not in that text.
void SiteHub::PublishState(const std::string& id, const std::string& by) {
    SiteDevice* device = Device(id);
    if (device == nullptr || device->State().isEmpty()) {
        return;
    }
    QByteArray& published = publishedState_[id];
    if (published == device->StateText()) {
        return;
    }
    published = device->StateText();
    events_.Publish({0, "state", id, DeviceJson(id), by});
}

// Relies on ids rising through the history. With 40 published and entries 39 to 43 held, the walk
// back from the end stops at 41, and 41, 42 and 43 go out in that order. An entry without an
// author is credited to "device".
void SiteHub::PublishHistory() {
    const std::vector<::Change>& history = model_->State().history;
    auto first = history.end();
    while (first != history.begin() && std::prev(first)->id > publishedHistory_) {
        --first;
    }
    for (auto it = first; it != history.end(); ++it) {
        events_.Publish({0, "history", it->device, ChangeJson(*it),
                         it->by.empty() ? std::string("device") : it->by});
        publishedHistory_ = it->id;
    }
}

// --- commands ------------------------------------------------------------------------------

void SiteHub::Later(std::function<void()> done) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
}

// The one way from the hub to a device. An unknown or updating device is refused here and enters
// no metric; everything handed to SiteDevice is counted and timed, its own refusals included.
void SiteHub::Send(const std::string& device, const DeviceCommand& command, HubDone done) {
    SiteDevice* target = Device(device);
    if (target == nullptr) {
        return Later([done, device] { done({HubError::NotFound, NoDevice(device)}); });
    }
    // Asked before Execute, which would answer Offline; callers get Locked instead.
    if (target->Updating()) {
        return Later([done, text = target->UpdatingText()] { done({HubError::Locked, text}); });
    }
    QElapsedTimer started;
    started.start();
    // A device posts its answers to the application, so they can arrive after the hub is gone; the
    // guarded pointer then turns the answer into nothing.
    QPointer<SiteHub> hub(this);
    target->Execute(command, [hub, device, started, done](const CommandOutcome& outcome) {
        if (!hub) {
            return;
        }
        const HubError error = ErrorOf(outcome);
        hub->counters_[device].commands[ResultWord(error)]++;
        // The time runs from the call, so waiting in the device's queue is part of it: 250,000,000
        // ns is added as 0.25.
        hub->seconds_.Add(static_cast<double>(started.nsecsElapsed()) / 1e9);
        done({error, outcome.ok ? outcome.text : device + ": " + outcome.text});
    });
}

// The model is told after the device answered, and of failures as well. History goes out before
// the state.
void SiteHub::SendRoute(const Actor& actor, const ::Route& route, std::vector<std::int64_t> undoes,
                        HubDone done) {
    DeviceCommand command;
    command.kind = DeviceCommand::Kind::Route;
    command.input = route.input;
    command.output = route.output;
    Send(route.device, command, [this, actor, route, undoes, done](const HubResult& result) {
        const std::string stored =
            model_->RouteDone(actor, route, result.ok(), result.text, undoes);
        PublishHistory();
        PublishState(route.device, actor.user);
        // The route took effect but was not recorded, which the caller must learn. If the device
        // failed too, its own error is the one passed on.
        if (!stored.empty() && result.ok()) {
            return done({HubError::Storage, stored});
        }
        done(result);
    });
}

// Output 0 means all outputs. Each check comes before the first send, so one output the model
// refuses stops the whole request and nothing is switched.
void SiteHub::Route(const Actor& actor, const std::string& device, int input, int output,
                    bool force, HubDone done) {
    const auto refuse = [this, &done](HubError error, std::string text) {
        Later([done, error, text] { done({error, text}); });
    };
    if (model_->Device(device) == nullptr || Device(device) == nullptr) {
        return refuse(HubError::NotFound, NoDevice(device));
    }
    if (input < 1 || input > kSitePorts || output < 0 || output > kSitePorts) {
        return refuse(HubError::BadInput,
                      "Inputs and outputs are numbered 1 to " + std::to_string(kSitePorts) + ".");
    }
    std::vector<::Route> routes;
    // For input 3 and output 0 this collects outputs 1 to kSitePorts, each with input 3; for
    // output 5 it runs once.
    for (int o = output == 0 ? 1 : output; o <= (output == 0 ? kSitePorts : output); ++o) {
        routes.push_back({device, o, input});
        if (std::string error = model_->CheckRoute(actor, routes.back(), force); !error.empty()) {
            return refuse(HubError::Locked, error);
        }
    }
    if (output != 0) {
        return SendRoute(actor, routes.front(), {}, std::move(done));
    }
    DeviceCommand command;
    command.kind = DeviceCommand::Kind::RouteAll;
    command.input = input;
    // One command goes to the device, but the model is told of each output by itself. Of several
    // storage errors the first is kept.
    Send(device, command, [this, actor, device, routes, done](const HubResult& result) {
        std::string stored;
        for (const ::Route& route : routes) {
            const std::string error = model_->RouteDone(actor, route, result.ok(), result.text);
            stored = stored.empty() ? error : stored;
        }
        PublishHistory();
        PublishState(device, actor.user);
        if (!stored.empty() && result.ok()) {
            return done({HubError::Storage, stored});
        }
        done(result);
    });
}

void SiteHub::Execute(const Actor& actor, const std::string& device, const DeviceCommand& command,
                      HubDone done) {
    using Kind = DeviceCommand::Kind;
    // Routes take the path with the lock checks, and `force` is false, so a lock cannot be
    // overridden from here.
    if (command.kind == Kind::Route || command.kind == Kind::RouteAll) {
        return Route(actor, device, command.input, command.kind == Kind::Route ? command.output : 0,
                     false, std::move(done));
    }
    // The record is made before sending and kept with the callback. A command for which RecordOf
    // gives none leaves no history, but a state it changed is still published under the user's
    // name.
    Send(device, command,
         [this, actor, device, record = RecordOf(command), done](const HubResult& result) {
             std::string stored;
             if (record) {
                 stored = model_->CommandDone(actor, device, record->what, record->sent,
                                              result.ok(), result.text);
                 PublishHistory();
             }
             PublishState(device, actor.user);
             if (!stored.empty() && result.ok()) {
                 return done({HubError::Storage, stored});
             }
             done(result);
         });
}

// --- metrics -------------------------------------------------------------------------------

const SiteHub::DeviceCounters& SiteHub::Counters(const std::string& device) const {
    static const DeviceCounters kNone;
    if (model_->Device(device) == nullptr) {
        return kNone;
    }
    DeviceCounters& counters = counters_[device];
    for (const auto& each : devices_) {
        if (each->Id() == device) {
            counters.pollFailures = each->PollFailures();
        }
    }
    return counters;
}

// This and the three getters below read the one histogram that Send fills, for all devices
// together.
const std::vector<double>& SiteHub::CommandSecondsBuckets() const {
    return seconds_.Buckets();
}

const std::vector<std::uint64_t>& SiteHub::CommandSecondsCounts() const {
    return seconds_.Counts();
}

double SiteHub::CommandSecondsSum() const {
    return seconds_.Sum();
}

std::uint64_t SiteHub::CommandCount() const {
    return seconds_.Count();
}
