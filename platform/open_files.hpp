#pragma once
// Every master connection holds a descriptor: a slave with many masters needs more than
// the usual soft limit of 1024, and the hard limit is the process's to take.
namespace qv {

// Raises the soft limit on open files to the hard limit; leaves it as it is on failure.
void raise_open_file_limit();

}  // namespace qv
