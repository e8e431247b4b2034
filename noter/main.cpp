// The noter as a Linux program: the launcher runs it on the emulated PC.
#include "launcher.h"
#include "noter_program.h"

int main(int argc, char** argv) { return launcher_main(argc, argv, noter_program()); }
