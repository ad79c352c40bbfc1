// The pid file (IMR_PLACE_PID_FILE), held under an exclusive lock (flock) for the daemon's
// life.  The lock, not the pid written in the file, says that a daemon
// runs: a second one finds it taken and refuses to start, and the pid in
// the file is always the running daemon's, since only the holder writes it.
#pragma once

#include "log.h"

namespace imrd {

class PidFile {
  public:
    PidFile() = default;
    ~PidFile();
    PidFile(const PidFile &) = delete;
    PidFile &operator=(const PidFile &) = delete;

    // Takes the lock.  False, with the reason logged, when another daemon
    // holds it or the file cannot be had.
    bool lock(const Log &log);
    // Writes this process's pid into the locked file, once the daemon is
    // ready for requests.  False, with the reason logged, when it cannot.
    bool write_pid(const Log &log);

  private:
    int fd_ = -1;
};

}  // namespace imrd
