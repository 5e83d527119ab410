#pragma once

#include <functional>

// The user-interface thread of a program. Post() may be called from any thread; the work runs
// later on the user-interface thread, in the order it was posted.
class IUiThread {
public:
    virtual ~IUiThread() = default;
    virtual void Post(std::function<void()> work) = 0;
};
