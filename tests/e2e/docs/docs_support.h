// Helpers for the tests of the manual pages and of the installation: finding
// a tool on PATH, and reading a page's sections and tags from its source.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace docstest {

// The full path of an executable found on PATH, or empty.
std::string find_on_path(const std::string& name);

// The manual page <name> as the build wrote it (from docs/<name>.in).
std::string page_path(const std::string& name);

// The source lines of one section (".SH NAME" up to the next ".SH"), or
// none when the page has no such section.
std::vector<std::string> section(const std::string& page_source, const std::string& title);

// The tags of the tagged paragraphs in these lines: the line that follows
// each ".TP", with font macros, quotes and escapes taken out
// (".BR \-l ", " \-\-level" gives "-l, --level").
std::vector<std::string> tags(const std::vector<std::string>& lines);

}  // namespace docstest
