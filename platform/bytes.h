// Plain byte strings shared by every layer: text as the machine holds it, in
// code page 437, one byte a character. Includes nothing of the console, so
// the disk and the names can use it alone.
#pragma once

#include <string>

namespace swaptex {

// Byte strings in code page 437.
using Bytes = std::string;

}  // namespace swaptex
