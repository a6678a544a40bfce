#include "App/VantelApp.h"

int main(int argc, char *argv[])
{
    return VantelApp::run(argc, argv);
}
