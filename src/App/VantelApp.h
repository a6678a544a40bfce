#pragma once

// The program entry: resolves the interface language, then runs the tray application.
class VantelApp
{
public:
    static int run(int argc, char *argv[]);
};
