#pragma once

namespace korvelin {

// Fills the user name and the mode flags from the command tail, shows a help
// screen when asked, and ends the run with 10 on any parameter error.
void InterpretCommandLine();

}  // namespace korvelin
