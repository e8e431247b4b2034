// advert as a Linux program: the launcher builds the emulated PC and runs advert_main on it.
#include "advert.h"
#include "launcher.h"

int main(int argc, char** argv)
{
    ProgramInfo info;
    info.name = "advert";
    info.summary = "an animated advertisement with music, in VGA mode 13h";
    info.entry = advert_main;
    return launcher_main(argc, argv, info);
}
