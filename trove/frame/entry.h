// The whole run of one command: start-up, the option scan and checks, the
// connections, the mode of the run, the report and the disconnection.
#pragma once

// Returns the run's status (0 or an MQ reason number); the process exit
// status is its low byte.
int RunTrove(int argc, char** argv);
