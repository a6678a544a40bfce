#pragma once

#include "CancellationToken.h"

// The end of the process as background work sees it: one token, cancelled once when
// the application quits. Work that may wait on a server or on another program takes a
// token tied to it, so that nothing it waits for can hold the exit.
class Shutdown
{
public:
    // The process's token; cancelled at quit, never reset.
    static const CancellationTokenPtr &token();
    // A new token for one piece of work: cancelled at quit, or on its own.
    static CancellationTokenPtr linkedToken();
};
