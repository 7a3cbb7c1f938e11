// The texts the command line says of itself: the usage lines (after a usage
// error, and at the head of --help), the rest of --help, and --version. The options
// themselves are read by parseCommandLine (command_line.h), in
// cli_options.cpp beside these texts, so that an option and its help line
// change together.
#pragma once

#ifndef SWAPTEX_APP_INSIDE
#error "app/cli_options.h is private to app"
#endif

namespace swaptex {

extern const char kUsage[];
extern const char kHelp[];
extern const char kVersion[];

}  // namespace swaptex
