// Sleeping and the wall clock.
#ifndef COIL_TIME_H
#define COIL_TIME_H

#include <sys/time.h>
#include <sys/types.h>

#include <coil/TimeValue.h>

namespace coil {

// Sleeps for the interval (nothing for a negative one), resuming after
// signals; returns 0.
int sleep(TimeValue interval);
int usleep(useconds_t usec);
// The current wall-clock time since the epoch.
TimeValue gettimeofday();
int gettimeofday(struct timeval* tv, struct timezone* tz);

}  // namespace coil

#endif
