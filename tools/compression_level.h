// The levels of the compressor (libdeflate): 0 stores every file, 1 is the
// fastest, 12 the smallest.
#pragma once

namespace pack {

constexpr int LEVEL_STORE = 0;
constexpr int LEVEL_BEST = 12;
// Measured on the benchmark corpora: the first level whose output is no
// larger than that of the usual ZIP tools at their default, still faster
// than they are on every core.
constexpr int LEVEL_DEFAULT = 10;
// From this level on the compressor searches with its near-optimal parser,
// whose state is several megabytes once a large piece has gone through it.
constexpr int LEVEL_NEAR_OPTIMAL = 10;

}  // namespace pack
