/*
 * Fills in the record through which a host names the noter, describes it in its usage text and
 * starts it at noter_main.
 */
#include "noter_program.h"

#include "noter.h"

ProgramInfo noter_program() {
    ProgramInfo info;
    info.name = "noter";
    info.summary = "types a message on the 360 x 240 VGA screen while an AdLib tune plays";
    info.entry = noter_main;
    info.extra_usage =
        "noter's own command line: a last argument of /# prints one line before the run.\n"
        "Keys while it types: ESC ends the message, space holds it until the next space.\n";
    return info;
}
