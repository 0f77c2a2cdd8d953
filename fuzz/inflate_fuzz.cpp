// The Deflate decoder on arbitrary bytes, read as a member's data through
// the real input layer from a file: the data starts inside an input block
// and other bytes follow it. Besides crashes and sanitizer reports, a
// finding is:
//   - a status other than 0..3;
//   - a flush rhythm other than whole windows and one last part;
//   - the fast and the step-by-step decoding (each forced) differing in
//     anything: status, every flushed chunk, messages, CRC, where the
//     input stands. Where an allocation fails, the paths may part: the
//     fast paths build the step-by-step path's tables only where that path
//     decodes, so they ask for fewer; each path must then either run out of
//     memory (status 3) or give what both give with no allocation failing;
//   - zlib decoding the data to its end while this decoder fails or gives
//     other bytes. A stream that zlib accepts is valid, and this decoder is
//     more lenient than zlib in everything but one rule of its own: a
//     dynamic block with more than 257 literal/length codes and no distance
//     code is refused ("(incomplete d-tree)"), where zlib waits to see a
//     distance used; so the check is made on runs that show messages, and
//     that refusal is let through;
//   - a table left allocated, the input pointer outside the buffer, or the
//     input window not given back whole.
//
// Input: byte 0 picks where in the file the data starts (low two bits) and
// whether the run is quiet (bit 2); byte 1 the allocation that fails (0:
// none); the rest is the member's compressed data.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "inflate/crc32.h"
#include "inflate/huffman.h"
#include "inflate/inflate.h"
#include "core/global_state.h"
#include "platform/posix_services.h"
#include "driver/options.h"
#include "fuzz_services.h"
#include "output/output_flush.h"
#include "extract/member_loop.h"

namespace {

[[noreturn]] void finding(const char* what, long a = 0, long b = 0) {
    fprintf(stderr, "fuzz finding: %s (%ld, %ld)\n", what, a, b);
    abort();
}

// Each flushed chunk as its length and CRC (outputs can be large).
struct Chunk {
    size_t size;
    uint32_t crc;
    bool operator==(const Chunk& o) const { return size == o.size && crc == o.crc; }
};

struct Seen {
    std::vector<Chunk> chunks;
    std::string errors;
    size_t total = 0;
};
Seen* g_seen = nullptr;

int sink(ConsoleState&, const char* text, int length, int flags) {
    if (flags & MSG_ERROR) {
        g_seen->errors.append(text, (size_t)length);
    } else {
        g_seen->chunks.push_back({(size_t)length, (uint32_t)crc32(0, (const Bytef*)text, (uInt)length)});
        g_seen->total += (size_t)length;
    }
    return 0;
}

struct Result {
    int status = -1;
    Seen seen;
    uint32_t crc = 0;
    long position = 0;  // file position of the next unread byte
    int32_t input_left = 0, compressed_left = 0;
    bool operator==(const Result& o) const {
        return status == o.status && seen.chunks == o.seen.chunks && seen.errors == o.seen.errors && crc == o.crc &&
               position == o.position && input_left == o.input_left && compressed_left == o.compressed_left;
    }
};

const std::string& scratch_path() {
    static std::string path = [] {
        const char* dir = getenv("WEXOR_FUZZ_TMP");
        if (!dir || !*dir) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/wexor-inflate-fuzz-" + std::to_string((long)getpid());
    }();
    return path;
}

// The CRC table, built once for every run: building it costs more than
// decoding most inputs.
const InflateState& crc_tables() {
    static InflateState* owner = [] {
        InflateState* s = (InflateState*)calloc(1, sizeof(InflateState));
        if (!s || !crc32_table(*s, posix_services())) finding("no memory for the CRC table");
        return s;
    }();
    return *owner;
}

Result decode(FuzzServices& services, long file_size, size_t offset, size_t size, int32_t path, bool quiet,
              long fail_at) {
    GlobalState* gp = (GlobalState*)calloc(1, sizeof(GlobalState));
    GlobalState& g = *gp;
    init_state(g, &services);
    Result r;
    g_seen = &r.seen;
    g.message_sink = sink;
    g.to_stdout = 1;
    g.quiet = quiet ? 1 : 0;
    g.inflate_path = path;
    g.crc_table = crc_tables().crc_table;
    g.crc_folding = crc_tables().crc_folding;
    g.new_member_output = 1;
    std::vector<uint8_t> buffer(INPUT_BUFFER_SIZE, 0xEE);
    g.input_buffer = buffer.data();
    g.archive_fd = services.open_read(scratch_path().c_str());
    if (g.archive_fd < 0) finding("cannot open the scratch file");
    g.buffer_file_offset = INPUT_NO_BLOCK;
    if (seek_archive(g, g, g, g.dos, (int32_t)offset) != RC_OK) finding("seek failed", (long)offset);
    g.compressed_left = (int32_t)size;
    fence_input(g);

    const size_t live = services.live_allocations();
    services.fail_allocation_at = fail_at ? services.allocations + fail_at : 0;
    // The decoder as the member loop runs it.
    MemberStreams streams{&g, &g, &g, g.dos, &g, &g, &g, &g, g.current_entry};
    r.status = inflate(g, g, g.dos, member_data_streams(streams));
    services.fail_allocation_at = 0;
    free_fixed_tables(g, g.dos);
    release_kept_tables(g.dos, g.kept_tables);
    if (services.live_allocations() != live) finding("tables left allocated", (long)services.live_allocations());

    r.crc = g.output_crc;
    const uint8_t* end = g.input_buffer + ARCHIVE_BLOCK_SIZE;
    if (g.input_next < g.input_buffer || g.input_next > end) finding("input pointer outside the buffer");
    r.position = (long)(g.input_next - g.input_buffer) + g.buffer_file_offset;
    r.input_left = g.input_left;
    r.compressed_left = g.compressed_left;
    // Given back, the input window reaches again to the end of what the
    // buffer holds (over-reads past the member's end move its start on).
    unfence_input(g);
    const long held = (long)(g.input_next - g.input_buffer) + g.input_left;
    long want = file_size - g.buffer_file_offset;
    if (want > ARCHIVE_BLOCK_SIZE) want = ARCHIVE_BLOCK_SIZE;
    if (held != want) finding("input window not given back", held, want);
    services.close(g.archive_fd);
    g_seen = nullptr;
    free(gp);
    return r;
}

// zlib's raw decoding of the data: true, with the output's length and CRC,
// when it reached the end of the final block.
bool zlib_decodes(const uint8_t* data, size_t size, size_t& total, uint32_t& crc) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = (Bytef*)data;
    z.avail_in = (uInt)size;
    static unsigned char buf[65536];
    total = 0;
    uLong c = crc32(0, nullptr, 0);
    int ret;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        ret = inflate(&z, Z_NO_FLUSH);
        size_t n = sizeof buf - z.avail_out;
        c = crc32(c, buf, (uInt)n);
        total += n;
    } while (ret == Z_OK);
    inflateEnd(&z);
    crc = (uint32_t)c;
    return ret == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const size_t kOffsets[4] = {0, 1, 8190, 12345};
    const size_t offset = kOffsets[data[0] & 3];
    const bool quiet = (data[0] & 4) != 0;
    const long fail_at = data[1];
    const uint8_t* member = data + 2;
    const size_t member_size = size - 2;

    // The file: other bytes, the member's data, then a local header and more.
    std::string file;
    for (size_t i = 0; i < offset; i++) file.push_back((char)(i * 7 % 251));
    file.append((const char*)member, member_size);
    file += "PK\x03\x04 what follows the member must never be decoded";
    FILE* f = fopen(scratch_path().c_str(), "wb");
    if (!f || fwrite(file.data(), 1, file.size(), f) != file.size()) finding("cannot write the scratch file");
    fclose(f);

    static FuzzServices services;
    services.reset();
    Result slow =
        decode(services, (long)file.size(), offset, member_size, INFLATE_PATH_STEP_BY_STEP, quiet, fail_at);
    Result fast = decode(services, (long)file.size(), offset, member_size, INFLATE_PATH_FAST, quiet, fail_at);
    if (fail_at != 0 && !(fast == slow)) {
        const Result clean = decode(services, (long)file.size(), offset, member_size, INFLATE_PATH_STEP_BY_STEP, quiet, 0);
        if (!(fast.status == INFLATE_NO_MEMORY || fast == clean) || !(slow.status == INFLATE_NO_MEMORY || slow == clean))
            finding("fast and step-by-step decoding differ where an allocation fails", fast.status, slow.status);
    } else if (!(fast == slow)) {
        finding("fast and step-by-step decoding differ", fast.status, slow.status);
    }
    if (services.open_handles() != 0) finding("handle left open", (long)services.open_handles());

    if (fast.status < 0 || fast.status > 3) finding("status out of range", fast.status);
    const std::vector<Chunk>& chunks = fast.seen.chunks;
    for (size_t i = 0; i + 1 < chunks.size(); i++)
        if (chunks[i].size != (size_t)WINDOW_SIZE) finding("a flush of less than a window", (long)i);
    if (!chunks.empty() && chunks.back().size > (size_t)WINDOW_SIZE) finding("a flush of more than a window");
    if (quiet && !fast.seen.errors.empty()) finding("a message while quiet");

    size_t total;
    uint32_t crc;
    const bool no_distances = fast.status == 1 && fast.seen.errors == "(incomplete d-tree)  ";
    if (fail_at == 0 && !quiet && !no_distances && zlib_decodes(member, member_size, total, crc)) {
        if (fast.status != 0) finding("zlib decodes what this decoder refuses", fast.status);
        if (total != fast.seen.total || crc != fast.crc)
            finding("zlib decodes to other bytes", (long)fast.seen.total, (long)total);
    }
    return 0;
}
