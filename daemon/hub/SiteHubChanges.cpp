// The hub's model changes (labels, names, tags, locks, scenes), recalls and undo, and the
// events they publish.
#include <QJsonArray>
#include <QPointer>
#include <memory>

#include "daemon/hub/HubJournal.h"
#include "daemon/hub/HubJson.h"
#include "daemon/hub/SiteHub.h"

// One recall or undo under way, shared by the callbacks of its routes through a shared_ptr, so it
// lives until the last of them is dropped. `routes` holds the refused routes first, then the sent
// ones in sending order; `waiting` counts the sent ones still unanswered.
struct SiteHub::Batch {
    std::vector<RouteOutcome> routes;
    std::size_t waiting = 0;
    std::string note;  // said after the routes' outcome
    RecallDone done;
};

namespace {

// Sums the outcomes up in one result: the error is that of the first failure in the list's order,
// not in time. With three routes of which two failed, the text reads "2 of 3 routes failed, the
// first: ..." followed by that failure's own text.
SiteHub::RecallReport Report(std::vector<SiteHub::RouteOutcome> routes, const std::string& note) {
    SiteHub::RecallReport report;
    std::size_t failed = 0;
    for (const auto& outcome : routes) {
        if (!outcome.result.ok()) {
            if (failed++ == 0) {
                report.result = outcome.result;
            }
        }
    }
    const std::string count = std::to_string(routes.size());
    if (failed == 0) {
        report.result.text = count + (routes.size() == 1 ? " route" : " routes") + " set";
    } else {
        // The right side still reads the first failure's text, because the assignment happens only
        // after the whole sentence is built. The error copied with it stays as it is.
        report.result.text = std::to_string(failed) + " of " + count +
                             " routes failed, the first: " + report.result.text;
    }
    if (!note.empty()) {
        report.result.text += "; " + note;
    }
    report.routes = std::move(routes);
    return report;
}

}  // namespace

// The common path of the model changes. `change` returns an empty string when it went well, else
// the sentence for the caller. An empty `device` skips the device check, for scenes and undo,
// which are not tied to one device.
HubResult SiteHub::ChangeModel(const Actor& actor, const std::string& device,
                               const std::function<std::string()>& change, HubError refusal) {
    if (!device.empty() && model_->Device(device) == nullptr) {
        return {HubError::NotFound, "No device " + device + " in this site."};
    }
    // Copied before change() runs, since PublishChanges needs the old values to find what differs.
    const std::map<std::string, SiteDeviceState> before = model_->State().devices;
    const std::map<std::string, Scene> scenesBefore = model_->State().scenes;
    // Comes before the change, so that the question to Failed() below concerns this change and not
    // an earlier one.
    journal_->Forget();
    const std::string error = change();
    // Published before the error is looked at, so that whatever the model holds differently after
    // a failed change is still announced.
    PublishChanges(actor.user, before, scenesBefore);
    if (!error.empty()) {
        // A failure the journal knows as its own becomes Storage; otherwise the model refused, and
        // the caller's `refusal` says which kind that is.
        return {journal_->Failed(error) ? HubError::Storage : refusal, error};
    }
    return {};
}

void SiteHub::PublishChanges(const std::string& by,
                             const std::map<std::string, SiteDeviceState>& before,
                             const std::map<std::string, Scene>& scenesBefore) {
    for (const std::string& id : model_->DeviceIds()) {
        const SiteDeviceState& now = *model_->Device(id);
        const auto old = before.find(id);
        if (old != before.end() && old->second == now) {
            continue;
        }
        // A device that was not there before is compared with a default state, so only what it has
        // beyond the defaults is announced.
        const SiteDeviceState empty;
        const SiteDeviceState& was = old == before.end() ? empty : old->second;
        if (was.inputLabels != now.inputLabels || was.outputLabels != now.outputLabels) {
            events_.Publish(
                {0, "labels", id, {{QStringLiteral("labels"), LabelsJson(*model_, id)}}, by});
        }
        // Compared in the form that is sent, so a difference that would not show in the event
        // publishes nothing.
        if (LocksJson(was) != LocksJson(now)) {
            events_.Publish({0, "locks", id, {{QStringLiteral("locks"), LocksJson(now)}}, by});
        }
        // Name and tags share one event: a change of either sends both. The name comes from
        // DisplayName(), not from the stored field compared here.
        if (was.displayName != now.displayName || was.tags != now.tags) {
            events_.Publish(
                {0,
                 "tags",
                 id,
                 {{QStringLiteral("display_name"), QString::fromStdString(model_->DisplayName(id))},
                  {QStringLiteral("tags"), TagsJson(now.tags)}},
                 by});
        }
    }
    const auto& scenes = model_->State().scenes;
    for (const auto& [name, scene] : scenes) {
        const auto old = scenesBefore.find(name);
        if (old == scenesBefore.end() || !(old->second == scene)) {
            events_.Publish({0, "scenes", "", SceneJson(*model_, scene), by});
        }
    }
    // A scene that is gone is told by its name with null "routes", which sets it apart from a
    // changed one.
    for (const auto& [name, scene] : scenesBefore) {
        if (scenes.count(name) == 0) {
            events_.Publish({0,
                             "scenes",
                             "",
                             {{QStringLiteral("name"), QString::fromStdString(name)},
                              {QStringLiteral("routes"), QJsonValue()},
                              {QStringLiteral("active"), false}},
                             by});
        }
    }
    // Runs even when no device or scene differed.
    PublishHistory();
}

// The kind of refusal is settled from the port number before the model is asked: output 0 gives
// BadInput, while a refusal for output 1 gives Locked. Unlike in Route, 0 does not stand for every
// output here.
HubResult SiteHub::Lock(const Actor& actor, const std::string& device, int output) {
    return ChangeModel(
        actor, device, [&] { return model_->Lock(actor, device, output); },
        output < 1 || output > kSitePorts ? HubError::BadInput : HubError::Locked);
}

HubResult SiteHub::Unlock(const Actor& actor, const std::string& device, int output) {
    return ChangeModel(
        actor, device, [&] { return model_->Unlock(actor, device, output); },
        output < 1 || output > kSitePorts ? HubError::BadInput : HubError::Locked);
}

HubResult SiteHub::SetLabels(const Actor& actor, const std::string& device,
                             const std::optional<std::array<std::string, kSitePorts>>& inputs,
                             const std::optional<std::array<std::string, kSitePorts>>& outputs) {
    std::vector<SiteModel::LabelChange> labels;
    // Both arrays become one list, so the model gets them in a single call. An absent array adds
    // nothing, as `*given` is false at the first pass. Ports count from 1 and the array from 0:
    // port 1 is element 0.
    for (const auto& [kind, given] :
         {std::pair(PortKind::Input, &inputs), std::pair(PortKind::Output, &outputs)}) {
        for (int n = 1; *given && n <= kSitePorts; ++n) {
            labels.push_back({kind, n, (**given)[static_cast<std::size_t>(n - 1)]});
        }
    }
    return ChangeModel(
        actor, device, [&] { return model_->SetLabels(actor, device, labels); },
        HubError::BadInput);
}

HubResult SiteHub::SetDisplayName(const Actor& actor, const std::string& device,
                                  const std::string& name) {
    return ChangeModel(
        actor, device, [&] { return model_->SetDisplayName(actor, device, name); },
        HubError::BadInput);
}

HubResult SiteHub::SetTags(const Actor& actor, const std::string& device, const DeviceTags& tags) {
    return ChangeModel(
        actor, device, [&] { return model_->SetTags(actor, device, tags); }, HubError::BadInput);
}

// The routes are moved into the model, so the lambda is good for one call, which is what
// ChangeModel makes.
HubResult SiteHub::SaveScene(const Actor& actor, const std::string& name,
                             std::vector<::Route> routes) {
    return ChangeModel(
        actor, "", [&] { return model_->SaveScene(actor, name, std::move(routes)); },
        HubError::BadInput);
}

HubResult SiteHub::SaveSceneFromCurrent(const Actor& actor, const std::string& name,
                                        const std::vector<SiteModel::Outputs>& outputs) {
    return ChangeModel(
        actor, "", [&] { return model_->SaveSceneFromCurrent(actor, name, outputs); },
        HubError::BadInput);
}

HubResult SiteHub::DeleteScene(const Actor& actor, const std::string& name) {
    // The scene is looked up as an argument, before the deletion runs: an unknown name gives
    // NotFound, a refusal for an existing scene BadInput.
    return ChangeModel(
        actor, "", [&] { return model_->DeleteScene(actor, name); },
        model_->FindScene(name) == nullptr ? HubError::NotFound : HubError::BadInput);
}

void SiteHub::RunBatch(const Actor& actor,
                       std::vector<std::pair<::Route, std::vector<std::int64_t>>> writes,
                       std::vector<RouteOutcome> refused, RecallDone done, std::string note) {
    auto batch = std::make_shared<Batch>();
    batch->routes = std::move(refused);
    batch->note = std::move(note);
    batch->done = std::move(done);
    // Without a write no answer would ever bring `waiting` to zero, so the report is posted here,
    // from the event loop as callbacks must be. With nothing refused either, it says "0 routes
    // set".
    if (writes.empty()) {
        return Later([batch] { batch->done(Report(batch->routes, batch->note)); });
    }
    // The full count is set before the first send, so an early answer cannot end the batch while
    // routes are still to be sent.
    batch->waiting = writes.size();
    for (auto& [route, undoes] : writes) {
        // Kept as an index because later push_backs may move the elements.
        const std::size_t index = batch->routes.size();
        batch->routes.push_back({route, {}});
        // Each device runs its routes in order; the devices run side by side.
        SendRoute(actor, route, std::move(undoes), [batch, index](const HubResult& result) {
            batch->routes[index].result = result;
            if (--batch->waiting == 0) {
                batch->done(Report(batch->routes, batch->note));
            }
        });
    }
}

void SiteHub::Recall(const Actor& actor, const std::string& name, bool force, RecallDone done) {
    const SiteModel::RecallPlan plan = model_->PlanRecall(actor, name, force);
    if (!plan.error.empty()) {
        return Later([done, error = plan.error] { done({{HubError::NotFound, error}, {}}); });
    }
    std::vector<std::pair<::Route, std::vector<std::int64_t>>> writes;
    for (const auto& [device, routes] : plan.writes) {
        for (const ::Route& route : routes) {
            // A recall takes no earlier change back, hence the empty list.
            writes.emplace_back(route, std::vector<std::int64_t>{});
        }
    }
    std::vector<RouteOutcome> refused;
    for (const auto& [route, error] : plan.refused) {
        refused.push_back({route, {HubError::Locked, error}});
    }
    // The answers may come after the hub is destroyed; the pointer is then null, the event is
    // skipped and `done` still gets its report.
    QPointer<SiteHub> hub(this);
    RunBatch(
        actor, std::move(writes), std::move(refused),
        [hub, name, by = actor.user, done](const RecallReport& report) {
            if (hub != nullptr) {
                // Looked up again by name, as the scene may have been deleted or saved anew while
                // the routes were on their way. The event goes out even when routes failed, and
                // before `done`.
                if (const Scene* scene = hub->model_->FindScene(name)) {
                    hub->events_.Publish({0, "scenes", "", SceneJson(*hub->model_, *scene), by});
                }
            }
            done(report);
        });
}

// Works in two steps: PlanUndo runs as a model change, so the labels, names and tags it sets back
// are published at once, then the routes it planned go through RunBatch. An error in the first
// step sends no route.
void SiteHub::Undo(const Actor& actor, std::size_t count, bool site, RecallDone done) {
    SiteModel::UndoPlan plan;
    const HubResult applied = ChangeModel(
        actor, "",
        [&] {
            plan = model_->PlanUndo(actor, count, site);
            return plan.error;
        },
        HubError::BadInput);
    if (!applied.ok()) {
        return Later([done, applied] { done({applied, {}}); });
    }
    std::vector<std::pair<::Route, std::vector<std::int64_t>>> writes;
    for (auto& write : plan.writes) {
        // The history entries this route takes back travel with it to SendRoute, which records
        // them.
        writes.emplace_back(write.route, std::move(write.undoes));
    }
    std::vector<RouteOutcome> refused;
    for (const auto& [write, error] : plan.refused) {
        refused.push_back({write.route, {HubError::Locked, error}});
    }
    // With two unknown and three applied changes the note joins both parts by "; ". It tells of
    // changes that are not among the routes counted by Report.
    std::string note;
    if (!plan.unknown.empty()) {
        note = std::to_string(plan.unknown.size()) +
               " route change(s) not set back: the input before them is unknown";
    }
    if (plan.applied != 0) {
        note += (note.empty() ? "" : "; ") + std::to_string(plan.applied) +
                " label, name or tag change(s) set back";
    }
    RunBatch(actor, std::move(writes), std::move(refused), std::move(done), std::move(note));
}
