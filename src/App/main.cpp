#include "App/VantelApp.h"

#include <malloc.h>

int main(int argc, char *argv[])
{
    // glibc gives each new thread an arena of its own, up to eight per core. Every
    // popup's capture and request run on whichever pool thread is free, and the memory
    // they free stays spread over all those arenas, which go on growing for hundreds of
    // popups; two arenas keep it in few places to be used again.
    mallopt(M_ARENA_MAX, 2);
    return VantelApp::run(argc, argv);
}
