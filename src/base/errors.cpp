/*
 * Maps any exception to the kind name used in the worker's error lines, falling back to
 * "Exception" for exceptions that are not a tavix::Error.
 */
#include "base/errors.h"

namespace tavix {

std::string error_kind(const std::exception& e) {
    if (auto* own = dynamic_cast<const Error*>(&e)) return own->kind();
    return "Exception";
}

}  // namespace tavix
