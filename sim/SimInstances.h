#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Whose the port map's entry of a COM number is, as a switcher-sim about to register there sees
// it. An instance records, beside its link, that it serves that device (and the link it took the
// place of), so that a link it left behind when it was killed is told apart from one that the
// user made. The user's entries are never lost: one that names a device which is there is
// refused; one that names nothing now (an adapter that is unplugged) is borrowed and put back.
struct ComClaim {
    enum class Kind {
        Free,      // no entry
        Leftover,  // made by an instance that no longer serves it
        Borrowed,  // the user's link to a device that is not there
        OtherSim,  // another instance serves it
        Users,     // the user's link to a device that is there, or no link at all
    };
    Kind kind = Kind::Free;
    std::string link;      // the entry's path
    std::string target;    // what it names; empty when it is no link
    std::string previous;  // Leftover, Borrowed: the user's link target to put back at the end
    pid_t holder = 0;      // OtherSim: that instance's process
};

ComClaim ClaimOf(unsigned com);

// The first number from 1 whose entry is free or a leftover that replaced no link of the user's,
// and that no device of the machine takes in the port map's fixed order, so that registering it
// moves no other number.
std::optional<unsigned> FirstFreeCom();

// Records that this process serves `devicePath` as COM `com` in place of the user's link to
// `previous` (empty: none).
bool RecordServing(unsigned com, const std::string& devicePath, const std::string& previous);
// At the end: the link to `devicePath` goes, the user's link it took the place of comes back,
// and this process's record goes.
void GiveBack(unsigned com, const std::string& devicePath);
