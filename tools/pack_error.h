// The one way the packer gives up: a message for the user. main() prints it,
// removes the half-written output and exits with a failure status.
#pragma once
#include <stdexcept>
#include <string>

namespace pack {

class PackError : public std::runtime_error {
public:
    explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

// "what: <system error text>" for a failed system call (errno as it stands).
[[noreturn]] void fail_errno(const std::string& what);

}  // namespace pack
