#pragma once
// Moved to tests/support; kept until the loader tests include it from there.
#include "tests/support/PortFixture.h"
