#pragma once

#include <QJsonObject>
#include <string>
#include <vector>

// The automation hub's device discovery schema as its documentation lists it, for the keys and
// platforms that lumarixd uses: the message's device, origin, availability and components, and
// per platform the options it takes with their types. Every key outside the table, a value of
// the wrong type, a missing required option or a value outside its documented set is a
// problem, described in a line of its own.
std::vector<std::string> DiscoveryProblems(const QJsonObject& message);
