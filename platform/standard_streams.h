// The standard descriptors kept open, so that no file the program opens later
// is given number 0, 1 or 2 and then takes the input or output meant for it.
#pragma once

namespace swaptex {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: for
// reading on 0, for writing on 1 and 2. Open ones are left as they are. Call
// it before anything opens a file. False when /dev/null cannot be opened
// (errno says why); the descriptors below the one that failed are done.
bool openClosedStandardStreams();

}  // namespace swaptex
