/*
 * A fault hook that never fails any operation, whatever the path.
 */
#include "io_faults.h"

bool io_fault_at(io_operation, const std::string&) {
    return false;
}
