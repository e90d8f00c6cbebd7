#pragma once

#include <ostream>

// texora-cli's --help text: the commands, their options and the exit statuses.
void PrintHelp(std::ostream& out);

// texora-cli's --version line: "texora-cli VERSION".
void PrintVersion(std::ostream& out);
