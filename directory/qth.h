#ifndef VX_DIRECTORY_QTH_H
#define VX_DIRECTORY_QTH_H

// The "qth" function: the whole argument list of the run; returns the exit status.
int run_qth(int argc, char **argv);

#endif
