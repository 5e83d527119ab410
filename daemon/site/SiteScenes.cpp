// Scenes: named sets of routes over any number of devices.
#include <algorithm>

#include "daemon/site/SiteModel.h"
#include "daemon/site/SiteNames.h"

namespace {

// "hall:1=3 bar:2=4": a scene's routes as the history shows them.
std::string RoutesText(const std::vector<Route>& routes) {
    std::string text;
    for (const Route& route : routes) {
        text += (text.empty() ? "" : " ") + route.device + ":" + std::to_string(route.output) +
                "=" + std::to_string(route.input);
    }
    return text;
}

}  // namespace

// Creates the scene or replaces the one of that name as a whole; routes are not merged. One bad
// route refuses everything, since nothing is written before all are checked.
std::string SiteModel::SaveScene(const Actor& actor, const std::string& name,
                                 std::vector<Route> routes) {
    if (name.empty()) {
        return "A scene needs a name.";
    }
    if (std::string error = CheckSiteName(name); !error.empty()) {
        return error;
    }
    if (routes.empty()) {
        return "A scene needs at least one route.";
    }
    // Routes compare by device, then output, then input. Sorting thus puts two routes for one
    // output side by side for the check below, and makes the later comparison with the old scene
    // independent of the caller's order.
    std::sort(routes.begin(), routes.end());
    for (std::size_t k = 0; k < routes.size(); ++k) {
        const Route& route = routes[k];
        if (std::string error = PortError(route.device, route.output); !error.empty()) {
            return error;
        }
        if (std::string error = PortError(route.device, route.input); !error.empty()) {
            return error;
        }
        // hall:1=3 and hall:1=5 are neighbours after the sort and are refused; so is the same
        // route given twice.
        if (k > 0 && routes[k - 1].device == route.device && routes[k - 1].output == route.output) {
            return "A scene sets " + Label(route.device, PortKind::Output, route.output) + " of " +
                   DisplayName(route.device) + " once.";
        }
    }
    const Scene* old = FindScene(name);
    // Saving a scene unchanged succeeds without a write or a history entry.
    if (old != nullptr && old->routes == routes) {
        return {};
    }
    Change change = NewChange(actor, "", ChangeKind::Scene, 0);
    change.subject = name;
    change.before = old != nullptr ? RoutesText(old->routes) : std::string();
    change.after = RoutesText(routes);
    SiteWrite write;
    // Moves the routes away, so their text for the history has to be made before this.
    write.scenes[name] = Scene{name, std::move(routes)};
    write.changes.push_back(change);
    return Commit(std::move(write));
}

// Takes the inputs from the last known routes without asking a device. A single output whose route
// is unknown refuses the whole scene. An empty list or an output named twice is left for SaveScene
// to refuse.
std::string SiteModel::SaveSceneFromCurrent(const Actor& actor, const std::string& name,
                                            const std::vector<Outputs>& outputs) {
    std::vector<Route> routes;
    for (const Outputs& device : outputs) {
        for (int output : device.outputs) {
            // Must come first: it guards both the device pointer and the index output - 1 used
            // next.
            if (std::string error = PortError(device.device, output); !error.empty()) {
                return error;
            }
            const std::optional<int>& input = Device(device.device)->routes[output - 1];
            if (!input) {
                return "The route of " + Label(device.device, PortKind::Output, output) + " of " +
                       DisplayName(device.device) + " is not known yet.";
            }
            routes.push_back({device.device, output, *input});
        }
    }
    return SaveScene(actor, name, std::move(routes));
}

std::string SiteModel::DeleteScene(const Actor& actor, const std::string& name) {
    const Scene* old = FindScene(name);
    if (old == nullptr) {
        return "No scene " + name + " in this site.";
    }
    Change change = NewChange(actor, "", ChangeKind::Scene, 0);
    change.subject = name;
    change.before = RoutesText(old->routes);
    SiteWrite write;
    // An empty value in the write stands for removal, where SaveScene puts a scene.
    write.scenes[name] = std::nullopt;
    write.changes.push_back(change);
    return Commit(std::move(write));
}

// The pointer leads into the model's own state and is no copy, so do not keep it across a call
// that changes scenes.
const Scene* SiteModel::FindScene(const std::string& name) const {
    const auto found = state_.scenes.find(name);
    return found == state_.scenes.end() ? nullptr : &found->second;
}

bool SiteModel::SceneActive(const std::string& name) const {
    const Scene* scene = FindScene(name);
    return scene != nullptr &&
           std::all_of(scene->routes.begin(), scene->routes.end(), [this](const Route& route) {
               const SiteDeviceState* device = Device(route.device);
               // An unknown route never equals an input, so a scene is not active until each of
               // its outputs has been seen.
               return device != nullptr && device->routes[route.output - 1] == route.input;
           });
}

// Changes nothing; a lock on one output does not stop the others. With hall at 1=3 and 2=1, a
// scene of hall:1=3 and hall:2=4 plans only hall:2=4, or lists it as refused if another's lock is
// on output 2.
SiteModel::RecallPlan SiteModel::PlanRecall(const Actor& actor, const std::string& name,
                                            bool force) const {
    RecallPlan plan;
    const Scene* scene = FindScene(name);
    if (scene == nullptr) {
        plan.error = "No scene " + name + " in this site.";
        return plan;
    }
    for (const Route& route : scene->routes) {
        const SiteDeviceState* device = Device(route.device);
        // Tested before the lock, so a locked output that already shows the right input is not
        // reported as refused. A device no longer served falls through to CheckRoute, whose error
        // puts the route among the refused.
        if (device != nullptr && device->routes[route.output - 1] == route.input) {
            continue;
        }
        if (std::string error = CheckRoute(actor, route, force); !error.empty()) {
            plan.refused.emplace_back(route, error);
        } else {
            plan.writes[route.device].push_back(route);
        }
    }
    return plan;
}
