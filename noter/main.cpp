// The noter as a Linux program: the launcher runs it on the emulated PC.
#include "launcher.h"
#include "noter.h"

int main(int argc, char** argv) {
    ProgramInfo info;
    info.name = "noter";
    info.summary = "types a long message on the 360 x 240 VGA screen while an AdLib tune plays";
    info.entry = noter_main;
    info.extra_usage =
        "noter's own command line: a last argument of /# prints one line before the run.\n"
        "Keys while it types: ESC ends the message, space holds it until the next space.\n";
    return launcher_main(argc, argv, info);
}
