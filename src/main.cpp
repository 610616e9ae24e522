// Entry point of the player.
#include "app/EntryPoint.h"

int main(int argc, char** argv)
{
    return ZephoMain(argc, argv);
}
