// What a host needs to start the noter: the launcher's main (main.cpp) and the web page's host.
#pragma once

#include "program_info.h"

ProgramInfo noter_program();
