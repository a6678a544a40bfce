/*
 * Keeps one process-wide cancellation token and hands out new tokens chained to it.
 */
#include "Shutdown.h"

const CancellationTokenPtr &Shutdown::token()
{
    // A function-local static: created on first use and kept until exit.
    static const CancellationTokenPtr process = std::make_shared<CancellationToken>();
    return process;
}

CancellationTokenPtr Shutdown::linkedToken()
{
    auto token = std::make_shared<CancellationToken>();
    Shutdown::token()->propagateTo(token);
    return token;
}
