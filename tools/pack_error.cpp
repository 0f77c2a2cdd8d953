// System-call failures as packer errors.
#include <errno.h>
#include <string.h>

#include "pack_error.h"

namespace pack {

void fail_errno(const std::string& what) {
    int e = errno;
    throw PackError(what + ": " + strerror(e));
}

}  // namespace pack
