// The "grid" function: where each call sign of the request is on the map,
// as a locator from the place data beside the directory (its ZIP's or
// postal area's point), and with the node's locator (VXQTH_LOCATOR in the
// environment) how far away it is and which way.
#ifndef VX_REQUEST_GRID_H
#define VX_REQUEST_GRID_H

struct request_run;

// The "grid" function, for the whole argument list of the run. Returns 1
// when the user was answered, with `*status` 0 when a call got a locator,
// else 1; 0 when the request failed (the reason logged). Either way the
// caller ends the run (end_request).
int run_grid(request_run *run, int argc, char **argv, int *status);

#endif
