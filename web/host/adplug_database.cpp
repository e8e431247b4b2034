// AdPlug's player base class takes the song database from CAdPlug, which the page does not
// compile (it would bring every player with it). There is no database: the pointer stays null.
#include "adplug.h"

CAdPlugDatabase* CAdPlug::database = nullptr;
