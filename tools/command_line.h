// The packer's command line, GNU style: options anywhere before "--", long
// ones as "--name VALUE" or "--name=VALUE", short ones bundled ("-qj4") or
// with their value apart ("-l 9"). The options are one table: a new option
// is a row with its letter, its name, its value and its effect on Settings.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "compression_level.h"
#include "run_block.h"

namespace pack {

struct Settings {
    int level = LEVEL_DEFAULT;
    unsigned jobs = 0;  // 0: one worker per available core
    std::string comment;
    std::string stub;
    bool quiet = false;
    std::vector<std::string> excludes;
    std::vector<std::string> lists;  // -T files ("-": standard input)
    bool null_separated = false;
    std::string prefix;  // "" or a relative folder name ending in "/"
    bool has_source_date = false;
    int64_t source_date = 0;
    RunConfig run;  // an installer's, when --run is given
    std::string output;
    std::vector<std::string> inputs;
};

enum class Parsed { Run, Help, UsageError };

// Fills `s` from the arguments. On a usage error `message` says what is
// wrong (without the usage text).
Parsed parse_command_line(int argc, char** argv, Settings& s, std::string& message);

// The usage text that --help prints, its option lines made from the table.
std::string usage_text();

}  // namespace pack
