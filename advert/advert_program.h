// What a host needs to start advert: the launcher's main (main.cpp) and the web page's host.
#pragma once

#include "program_info.h"

ProgramInfo advert_program();
