#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Whose the port map's entry of a COM number is, as a switcher-sim about to register there sees
// it. An instance records, beside its link, that it serves that device, so that a link it left
// behind when it was killed is told apart from one that the user made: the user's entries (an
// adapter, even one that is unplugged now) are never replaced or removed.
struct ComClaim {
    enum class Kind {
        Free,      // no entry
        Leftover,  // made by an instance that no longer serves it
        OtherSim,  // another instance serves it
        Users,     // anything else: the user's own
    };
    Kind kind = Kind::Free;
    std::string link;    // the entry's path
    std::string target;  // what it names; empty when it is no link
    pid_t holder = 0;    // OtherSim: that instance's process
};

ComClaim ClaimOf(unsigned com);

// The first number from 1 whose entry is free or a leftover and that no device of the machine
// takes in the port map's fixed order, so that registering it moves no other number.
std::optional<unsigned> FirstFreeCom();

// Records that this process serves `devicePath` as COM `com`; and removes the record if it is
// this process's.
bool RecordServing(unsigned com, const std::string& devicePath);
void ForgetServing(unsigned com);
