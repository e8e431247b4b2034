#include "memory.h"

namespace pc {

Memory::Memory() : bytes_(kSize, 0) {}

}  // namespace pc
