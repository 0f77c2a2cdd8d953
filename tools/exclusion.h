// Members left out by --exclude: shell-style patterns, as tar takes them
// ("*" matches "/" too), tried on a member's whole name and on its last
// component. A folder that is left out takes everything below it along.
#pragma once
#include <string>
#include <vector>

namespace pack {

class Exclusions {
public:
    explicit Exclusions(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}

    // True when one pattern matches the name (no trailing "/") or its last
    // component.
    bool excludes(const std::string& name) const;
    // True when the name or a folder above it is excluded: for the members
    // of an input archive, which come without their folders' walk.
    bool excludes_with_folders(const std::string& name) const;
    bool empty() const { return patterns_.empty(); }

private:
    std::vector<std::string> patterns_;
};

}  // namespace pack
