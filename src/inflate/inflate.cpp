// The Deflate decoder of one member: block loop, stored, fixed-code and
// dynamic-code blocks, decoded into the 32 KB window, which goes to the
// sink each time it fills and once at the end.
//
// The step-by-step reader takes one byte at a time from the byte source into
// a 32-bit bit buffer and tolerates running past the end of the input as long
// as no missing bit is consumed: the missing high bits read as 0, and only a
// further request with the count already negative is an error.
//
// Blocks of the common kind are mostly decoded by the fast loop of
// inflate_fast.cpp, which leaves the ends of the input and of the window,
// end-of-block codes and invalid codes to the step-by-step path and cannot
// be told apart from it from outside.
#include "inflate/inflate.h"

#include <string.h>

#include "inflate/huffman.h"
#include "inflate/inflate_fast.h"

namespace {

const uint8_t code_length_order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length symbols 257..287; 286 and 287 exist only to be refused.
const uint16_t length_base[] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t length_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Distance symbols 0..31; 30 and 31 exist only to be refused.
const uint16_t dist_base[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                              49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                              2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const uint8_t dist_extra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3,  3,  4,  4,  5,  5,  6,  6,
                              7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};
static_assert(sizeof length_base / sizeof length_base[0] == 31 && sizeof length_extra == 31, "31 lengths");
static_assert(sizeof dist_base / sizeof dist_base[0] == 32 && sizeof dist_extra == 32, "32 distances");
static_assert(sizeof code_length_order == 19, "19 code length codes");
const uint32_t low_bit_masks[] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
                                  0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff};
static_assert(sizeof low_bit_masks / sizeof low_bit_masks[0] == 17, "masks of 0..16 bits");

const unsigned kWindow = WINDOW_SIZE;
const unsigned kWindowMask = WINDOW_SIZE - 1;

// --- the step-by-step bit reader ------------------------------------------
// The next byte of the source: no call while bytes are buffered.
inline int pull_byte(InputState& source, const InflateStreams& io) {
    if (source.input_left-- > 0) return *source.input_next++;
    return io.refill(io.context);
}

// How a request for bits that the source cannot give ends the decoding.
inline int ended(int byte) { return byte == BYTE_SOURCE_FAILED ? INFLATE_SOURCE_FAILED : INFLATE_BAD_DATA; }

// `b`, `k` are the bit buffer and count; a request that meets the end of the
// input with the count already negative, or a source that failed, runs
// `release` (what the function must free first) and leaves the function
// with the result of `ended`.
#define NEED_BITS_RELEASING(n, release)                            \
    do {                                                           \
        while (k < (int)(n)) {                                     \
            int byte_ = pull_byte(source, io);                     \
            if (byte_ < 0) {                                       \
                if (k >= 0 && byte_ == BYTE_SOURCE_END) break;     \
                release;                                           \
                return ended(byte_);                               \
            }                                                      \
            b |= (uint32_t)byte_ << k;                             \
            k += 8;                                                \
        }                                                          \
    } while (0)
#define NEED_BITS(n) NEED_BITS_RELEASING(n, (void)0)

#define DROP_BITS(n)    \
    do {                \
        b >>= (n);      \
        k -= (int)(n);  \
    } while (0)

// --- blocks -----------------------------------------------------------------

// The decoder's result for a table build that failed.
inline int table_failure(int built) {
    if (built == HUFF_NO_MEMORY) return INFLATE_NO_MEMORY;
    return built == HUFF_BAD_LENGTHS ? INFLATE_BAD_CODE : INFLATE_BAD_DATA;
}

int flush_window(InflateState& inf, const InflateStreams& io) {
    return io.flush(io.context, inf.window, kWindow) == 0 ? INFLATE_OK : INFLATE_SINK_STOPPED;
}

// The step-by-step path's lookup tables of a block. Those of a dynamic
// block that the fast loop can decode are built only once the step-by-step
// path has a code to decode (most blocks end in the fast loop): until then
// `tl` is null and `lengths` holds what to build them from; `bl` and `bd`
// are their first-level widths either way.
struct StepTables {
    HuffEntry* tl;
    HuffEntry* td;
    int bl;
    int bd;
    const unsigned* lengths;  // nlit + ndist lengths, while the tables are not built
    unsigned nlit;
    unsigned ndist;
};

int decode_codes(InflateState& inf, InputState& source, DosServices* dos, const InflateStreams& io, StepTables& st,
                 const FastTables* fast);

int stored_block(InflateState& inf, InputState& source, const InflateStreams& io) {
    uint32_t b = inf.bit_buffer;
    int k = inf.bit_count;
    unsigned w = inf.window_pos;

    unsigned n = (unsigned)k & 7;
    DROP_BITS(n);
    NEED_BITS(16);
    unsigned len = b & 0xffff;
    DROP_BITS(16);
    NEED_BITS(16);
    if (len != (~b & 0xffff)) return INFLATE_BAD_DATA;
    DROP_BITS(16);

    while (len) {
        if (k == 0 && source.input_left > 0 && inf.inflate_path != INFLATE_PATH_STEP_BY_STEP) {
            // Nothing held in the bit buffer: the bytes go straight from
            // the input buffer to the window, exactly those the byte steps
            // would have taken.
            unsigned run = len;
            if (run > (unsigned)source.input_left) run = (unsigned)source.input_left;
            if (run > kWindow - w) run = kWindow - w;
            memcpy(inf.window + w, source.input_next, run);
            source.input_next += run;
            source.input_left -= (int32_t)run;
            w += run;
            len -= run;
            if (w == kWindow) {
                int r = flush_window(inf, io);
                if (r) return r;
                w = 0;
            }
            continue;
        }
        NEED_BITS(8);
        inf.window[w++] = (uint8_t)b;
        if (w == kWindow) {
            int r = flush_window(inf, io);
            if (r) return r;
            w = 0;
        }
        DROP_BITS(8);
        len--;
    }

    inf.window_pos = w;
    inf.bit_buffer = b;
    inf.bit_count = k;
    return INFLATE_OK;
}

int fixed_block(InflateState& inf, InputState& source, DosServices* dos, const InflateStreams& io) {
    if (!inf.fixed_lit_table) {
        unsigned l[288];
        for (int i = 0; i < 144; i++) l[i] = 8;
        for (int i = 144; i < 256; i++) l[i] = 9;
        for (int i = 256; i < 280; i++) l[i] = 7;
        for (int i = 280; i < 288; i++) l[i] = 8;
        inf.fixed_fast_ready = 0;
        inf.fixed_lit_bits = 7;
        int lit_below = 0, dist_below = 0;
        int r = build_huffman_table(dos, &inf.kept_tables, l, 288, 257, length_base, length_extra, &inf.fixed_lit_table,
                                    &inf.fixed_lit_bits, &lit_below);
        if (r != HUFF_OK) {
            inf.fixed_lit_table = nullptr;
            return table_failure(r);
        }
        // The fast loop's packed tables of the fixed code are made with its
        // lookup tables and kept with them.
        const bool lit_packed = build_packed_code(l, 288, 257, length_base, length_extra,
                                                  {inf.fixed_fast, FAST_LIT_ENTRIES, true, 5}, PACKED_LIT_BITS);
        for (int i = 0; i < 32; i++) l[i] = 5;
        inf.fixed_dist_bits = 5;
        r = build_huffman_table(dos, &inf.kept_tables, l, 32, 0, dist_base, dist_extra, &inf.fixed_dist_table, &inf.fixed_dist_bits,
                                &dist_below);
        if (r != HUFF_OK && r != HUFF_INCOMPLETE) {
            free_huffman_table(dos, &inf.kept_tables, inf.fixed_lit_table);
            inf.fixed_lit_table = nullptr;
            inf.fixed_dist_table = nullptr;
            return table_failure(r);
        }
        const bool dist_packed = build_packed_code(l, 32, 0, dist_base, dist_extra,
                                                   {inf.fixed_fast + FAST_LIT_ENTRIES, FAST_DIST_ENTRIES, false, 13},
                                                   PACKED_DIST_BITS);
        inf.fixed_fast_ready = lit_packed && dist_packed &&
                               fast_loop_exact(inf.fixed_lit_bits, lit_below, inf.fixed_dist_bits, dist_below, true);
    }
    const bool fast = inf.fixed_fast_ready && inf.inflate_path != INFLATE_PATH_STEP_BY_STEP;
    const FastTables fixed_fast = {inf.fixed_fast, (unsigned)inf.fixed_lit_bits};
    StepTables st = {inf.fixed_lit_table, inf.fixed_dist_table, inf.fixed_lit_bits, inf.fixed_dist_bits, nullptr, 0, 0};
    return decode_codes(inf, source, dos, io, st, fast ? &fixed_fast : nullptr);
}

// Builds the step-by-step path's tables of a dynamic block, with the
// widths of its tables below the first levels; every failure of the
// lengths is told here, as that path tells it.
int build_step_tables(InflateState& inf, DosServices* dos, const InflateStreams& io, StepTables& st, int* lit_below,
                      int* dist_below) {
    st.bl = 9;
    int r = build_huffman_table(dos, &inf.kept_tables, st.lengths, st.nlit, 257, length_base, length_extra, &st.tl,
                                &st.bl, lit_below);
    if (st.bl == 0 || r == HUFF_INCOMPLETE) {
        io.note(io.context, "(incomplete l-tree)  ", 21);
        free_huffman_table(dos, &inf.kept_tables, st.tl);
        st.tl = nullptr;
        return INFLATE_BAD_DATA;
    }
    if (r != HUFF_OK) {
        st.tl = nullptr;  // (a failed build leaves nothing allocated)
        return table_failure(r);
    }
    st.bd = 6;
    r = build_huffman_table(dos, &inf.kept_tables, st.lengths + st.nlit, st.ndist, 0, dist_base, dist_extra, &st.td,
                            &st.bd, dist_below);
    if ((st.bd == 0 && st.nlit > 257) || (r != HUFF_OK && r != HUFF_INCOMPLETE)) {
        if (r == HUFF_OK || r == HUFF_INCOMPLETE) {
            io.note(io.context, "(incomplete d-tree)  ", 21);
            free_huffman_table(dos, &inf.kept_tables, st.td);
            r = HUFF_INCOMPLETE;
        }
        free_huffman_table(dos, &inf.kept_tables, st.tl);
        st.tl = st.td = nullptr;
        return table_failure(r);
    }
    st.lengths = nullptr;
    return INFLATE_OK;
}

int dynamic_block(InflateState& inf, InputState& source, DosServices* dos, const InflateStreams& io) {
    uint32_t b = inf.bit_buffer;
    int k = inf.bit_count;
    unsigned lengths[288 + 32];

    NEED_BITS(5);
    const unsigned nlit = 257 + (b & 0x1f);
    DROP_BITS(5);
    NEED_BITS(5);
    const unsigned ndist = 1 + (b & 0x1f);
    DROP_BITS(5);
    NEED_BITS(4);
    const unsigned ncode = 4 + (b & 0xf);
    DROP_BITS(4);

    for (unsigned j = 0; j < ncode; j++) {
        NEED_BITS(3);
        lengths[code_length_order[j]] = b & 7;
        DROP_BITS(3);
    }
    for (unsigned j = ncode; j < 19; j++) lengths[code_length_order[j]] = 0;

    HuffEntry* tl = nullptr;
    int bl = 7;
    int r = build_huffman_table(dos, &inf.kept_tables, lengths, 19, 19, nullptr, nullptr, &tl, &bl);
    if (bl == 0) r = HUFF_INCOMPLETE;
    if (r == HUFF_INCOMPLETE) {
        free_huffman_table(dos, &inf.kept_tables, tl);
        return INFLATE_BAD_DATA;
    }
    if (r != HUFF_OK) return table_failure(r);

    // The code lengths of both codes, in one run; the repeat codes may cross
    // from one code into the other.
    {
        const unsigned total = nlit + ndist;
        const uint32_t mask = low_bit_masks[bl];
        unsigned i = 0;
        unsigned previous = 0;
        if (inf.inflate_path != INFLATE_PATH_STEP_BY_STEP && source.input_left >= FAST_MIN_INPUT &&
            read_code_lengths_fast(source, tl, bl, lengths, total, i, previous, b, k) == 1) {
            free_huffman_table(dos, &inf.kept_tables, tl);
            return INFLATE_BAD_DATA;
        }
        while (i < total) {
            NEED_BITS_RELEASING(bl, free_huffman_table(dos, &inf.kept_tables, tl));
            const HuffEntry* e = tl + (b & mask);
            DROP_BITS(e->bits);
            unsigned symbol = e->value;
            unsigned repeat, value;
            if (symbol < 16) {
                lengths[i++] = previous = symbol;
                continue;
            }
            if (symbol == 16) {
                NEED_BITS_RELEASING(2, free_huffman_table(dos, &inf.kept_tables, tl));
                repeat = 3 + (b & 3);
                DROP_BITS(2);
                value = previous;
            } else if (symbol == 17) {
                NEED_BITS_RELEASING(3, free_huffman_table(dos, &inf.kept_tables, tl));
                repeat = 3 + (b & 7);
                DROP_BITS(3);
                value = previous = 0;
            } else {
                NEED_BITS_RELEASING(7, free_huffman_table(dos, &inf.kept_tables, tl));
                repeat = 11 + (b & 0x7f);
                DROP_BITS(7);
                value = previous = 0;
            }
            if (i + repeat > total) {
                free_huffman_table(dos, &inf.kept_tables, tl);
                return INFLATE_BAD_DATA;
            }
            while (repeat--) lengths[i++] = value;
        }
    }
    free_huffman_table(dos, &inf.kept_tables, tl);
    inf.bit_buffer = b;
    inf.bit_count = k;

    // The fast loop's packed tables, unless the run keeps to the
    // step-by-step path or the shapes of the lookup tables do not let the
    // fast loop hand back the state that path would hold. Where the lengths
    // alone show the shapes to be fit, the lookup tables wait until the
    // step-by-step path needs them.
    uint32_t fast_entries[FAST_LIT_ENTRIES + FAST_DIST_ENTRIES];
    uint32_t* const fast_lit = fast_entries;
    uint32_t* const fast_dist = fast_entries + FAST_LIT_ENTRIES;
    StepTables st = {nullptr, nullptr, 9, 6, lengths, nlit, ndist};
    int lit_below = 0, dist_below = 0;
    const bool any_fast = inf.inflate_path != INFLATE_PATH_STEP_BY_STEP;
    bool fit = false;
    if (any_fast && huffman_code_shape(lengths, nlit, &st.bl, &lit_below) == HUFF_OK && st.bl != 0) {
        r = huffman_code_shape(lengths + nlit, ndist, &st.bd, &dist_below);
        fit = (r == HUFF_OK || r == HUFF_INCOMPLETE) && (st.bd != 0 || nlit == 257) &&
              fast_loop_exact(st.bl, lit_below, st.bd, dist_below, st.bd != 0);
    }
    if (!fit) {
        r = build_step_tables(inf, dos, io, st, &lit_below, &dist_below);
        if (r) return r;
        fit = any_fast && fast_loop_exact(st.bl, lit_below, st.bd, dist_below, st.bd != 0);
    }
    // (Without the fast loop, tables that wait are built before the first
    // code.)
    const bool fast_usable =
        fit &&
        build_packed_code(lengths, nlit, 257, length_base, length_extra, {fast_lit, FAST_LIT_ENTRIES, true, 5},
                          PACKED_LIT_BITS) &&
        (st.bd == 0 || build_packed_code(lengths + nlit, ndist, 0, dist_base, dist_extra,
                                         {fast_dist, FAST_DIST_ENTRIES, false, 13}, PACKED_DIST_BITS));
    const FastTables fast = {fast_entries, (unsigned)st.bl};
    r = decode_codes(inf, source, dos, io, st, fast_usable ? &fast : nullptr);
    free_huffman_table(dos, &inf.kept_tables, st.td);
    free_huffman_table(dos, &inf.kept_tables, st.tl);
    return r;
}

int decode_codes(InflateState& inf, InputState& source, DosServices* dos, const InflateStreams& io, StepTables& st,
                 const FastTables* fast) {
    uint32_t b = inf.bit_buffer;
    int k = inf.bit_count;
    unsigned w = inf.window_pos;
    const uint32_t lit_mask = low_bit_masks[st.bl];
    const uint32_t dist_mask = low_bit_masks[st.bd];
    const int bl = st.bl, bd = st.bd;
    const HuffEntry* tl = st.tl;
    const HuffEntry* td = st.td;

    for (;;) {
        // (While the lookup tables wait, the fast loop also takes the last
        // bytes of the input, as far as it can decode them exactly.)
        if (fast && (source.input_left >= FAST_MIN_INPUT || !tl)) {
            inf.bit_buffer = b;
            inf.bit_count = k;
            inf.window_pos = w;
            const bool ended = decode_fast(inf, source, *fast);
            b = inf.bit_buffer;
            k = inf.bit_count;
            w = inf.window_pos;
            if (w >= kWindow) {
                // The window filled, and the match that filled it ran on
                // behind it: the window goes to the sink as the
                // step-by-step path sends it, then what ran on starts the
                // next one.
                int r = flush_window(inf, io);
                if (r) return r;
                w -= kWindow;
                memcpy(inf.window, inf.window + kWindow, w);
                continue;
            }
            if (ended) return INFLATE_OK;
        }
        if (!tl) {
            int lit_below, dist_below;
            const int r = build_step_tables(inf, dos, io, st, &lit_below, &dist_below);
            if (r) return r;
            tl = st.tl;
            td = st.td;
        }

        NEED_BITS(bl);
        const HuffEntry* e = tl + (b & lit_mask);
        unsigned op = e->op;
        for (;;) {
            DROP_BITS(e->bits);
            if (op <= 30) break;
            if (op == OP_LITERAL) {
                inf.window[w++] = (uint8_t)e->value;
                if (w == kWindow) {
                    int r = flush_window(inf, io);
                    if (r) return r;
                    w = 0;
                }
                goto next_code;
            }
            if (op == OP_END_OF_BLOCK) {
                inf.window_pos = w;
                inf.bit_buffer = b;
                inf.bit_count = k;
                return INFLATE_OK;
            }
            if (op > 48) return INFLATE_BAD_DATA;
            NEED_BITS(op - 32);
            e = e->next + (b & low_bit_masks[op - 32]);
            op = e->op;
        }

        {
            // A length, then its distance.
            NEED_BITS(op);
            unsigned len = e->value + (b & low_bit_masks[op]);
            DROP_BITS(op);

            // Only a literal-only block has no distance code, and its
            // literal/length code has no length symbols.
            if (!td) return INFLATE_BAD_DATA;
            NEED_BITS(bd);
            e = td + (b & dist_mask);
            DROP_BITS(e->bits);
            op = e->op;
            while (op > OP_END_OF_BLOCK) {
                if (op > 48) return INFLATE_BAD_DATA;
                NEED_BITS(op - 32);
                e = e->next + (b & low_bit_masks[op - 32]);
                DROP_BITS(e->bits);
                op = e->op;
            }
            NEED_BITS(op);
            unsigned src = (w - e->value - (b & low_bit_masks[op])) & kWindowMask;
            DROP_BITS(op);

            do {
                src &= kWindowMask;
                unsigned chunk = kWindow - (src > w ? src : w);
                if (chunk > len) chunk = len;
                len -= chunk;
                if (w - src >= chunk) {
                    // No overlap, or the source lies above: a block move
                    // gives what the upward byte copy gives.
                    memmove(inf.window + w, inf.window + src, chunk);
                    w += chunk;
                    src += chunk;
                } else {
                    do {
                        inf.window[w++] = inf.window[src++];
                    } while (--chunk);
                }
                if (w == kWindow) {
                    int r = flush_window(inf, io);
                    if (r) return r;
                    w = 0;
                }
            } while (len);
        }
    next_code:;
    }
}

}  // namespace

int inflate(InflateState& inf, InputState& source, DosServices* dos, const InflateStreams& io) {
    inf.window_pos = 0;
    inf.bit_buffer = 0;
    inf.bit_count = 0;
    for (;;) {
        uint32_t b = inf.bit_buffer;
        int k = inf.bit_count;
        NEED_BITS(1);
        const bool last = (b & 1) != 0;
        DROP_BITS(1);
        NEED_BITS(2);
        const unsigned type = b & 3;
        DROP_BITS(2);
        inf.bit_buffer = b;
        inf.bit_count = k;

        int r;
        if (type == 0)
            r = stored_block(inf, source, io);
        else if (type == 1)
            r = fixed_block(inf, source, dos, io);
        else if (type == 2)
            r = dynamic_block(inf, source, dos, io);
        else
            return INFLATE_BAD_CODE;
        if (r != INFLATE_OK) return r;
        if (last) return io.flush(io.context, inf.window, inf.window_pos) == 0 ? INFLATE_OK : INFLATE_SINK_STOPPED;
    }
}

void free_fixed_tables(InflateState& inf, DosServices* dos) {
    if (!inf.fixed_lit_table) return;
    free_huffman_table(dos, nullptr, inf.fixed_dist_table);
    free_huffman_table(dos, nullptr, inf.fixed_lit_table);
    inf.fixed_dist_table = nullptr;
    inf.fixed_lit_table = nullptr;
}
