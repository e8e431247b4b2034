// advert as a Linux program: the launcher builds the emulated PC and runs advert_main on it.
#include "advert_program.h"
#include "launcher.h"

int main(int argc, char** argv)
{
    return launcher_main(argc, argv, advert_program());
}
