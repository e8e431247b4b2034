/*
 * Gives a host advert's name, summary and entry point; advert_main is stored, not called.
 */
#include "advert_program.h"

#include "advert.h"

ProgramInfo advert_program()
{
    ProgramInfo info;
    info.name = "advert";
    info.summary = "an animated advertisement with music, in VGA mode 13h";
    info.entry = advert_main;
    return info;
}
