#pragma once

// Which links are up. The serial link always wins: frames go by serial when it is open, by UDP
// only when it is not and the network link is on.
struct LinkState {
    int serialOpen = 0;
    unsigned char networkOn = 0;
};
