// Pattern matching by fnmatch without FNM_PATHNAME, so that "*" crosses "/".
#include "exclusion.h"

#include <fnmatch.h>

namespace pack {

// A trailing "/" is cut first, so "src/lib/" is tried as "src/lib" and as "lib". An empty name is
// let through the length test unharmed.
bool Exclusions::excludes(const std::string& name) const {
    std::string whole = !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    size_t slash = whole.rfind('/');
    std::string last = slash == std::string::npos ? whole : whole.substr(slash + 1);
    for (const std::string& p : patterns_)
        if (fnmatch(p.c_str(), whole.c_str(), 0) == 0 || fnmatch(p.c_str(), last.c_str(), 0) == 0) return true;
    return false;
}

// Goes from the topmost folder down: "a/b/c.txt" tries "a", then "a/b", then the full name. The
// slash + 1 test leaves the slash that ends a folder's name to the final call.
bool Exclusions::excludes_with_folders(const std::string& name) const {
    if (patterns_.empty()) return false;
    for (size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1))
        if (excludes(name.substr(0, slash))) return true;
    return excludes(name);
}

}  // namespace pack
