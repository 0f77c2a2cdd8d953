// Status codes, message flags and the small constant families that every
// subsystem shares. A run status is the worse (larger) of two codes.
#pragma once
#include <stdint.h>

enum : int {
    RC_OK = 0,
    RC_WARNING = 1,
    RC_ERROR = 2,
    RC_SEVERE = 3,
    RC_NO_MEMORY = 4,
    RC_INFLATE_MEMORY = 6,
    RC_NO_ARCHIVE = 9,
    RC_USAGE = 10,
    RC_NO_MATCH = 11,
    RC_DISK_FULL = 50,
    RC_EARLY_EOF = 51,
    RC_IS_DIRECTORY = 76,  // internal: reported as RC_NO_ARCHIVE
    RC_INTERRUPTED = 80,
    RC_UNSUPPORTED = 81,
};

inline int worse_status(int a, int b) { return a > b ? a : b; }

// Flag word of every message handed to the message sink.
enum : int {
    MSG_ERROR = 0x01,
    MSG_FRESH_LINE = 0x20,
    MSG_END_LINE = 0x40,
};

// Result word of map_member_name and build_path: status in bits 0-7, outcome in 8-14.
enum : uint32_t {
    MAP_OK = 0x0000,
    MAP_TRUNCATED = 0x0100,
    MAP_SKIP = 0x0200,
    MAP_SKIP_ERROR = 0x0300,
    MAP_TOO_LONG = 0x0400,
    MAP_NO_MEMORY = 0x0A00,
    MAP_DIR_CREATED = 0x1000,
    MAP_VOLUME_LABEL = 0x1100,
    MAP_BAD_REQUEST = 0x6300,
    MAP_OUTCOME_MASK = 0x7F00,
    MAP_STATUS_MASK = 0xFFFF80FFu,
};

enum : int {
    PATH_SET_ROOT = 0,
    PATH_BEGIN = 1,
    PATH_ADD_DIR = 2,
    PATH_ADD_NAME = 3,
    PATH_TAKE = 4,
    PATH_FREE_ROOT = 5,
};

// Which header a name is read from (its shaping differs by header).
enum : int {
    FIELD_CENTRAL_NAME = 2,
    FIELD_LOCAL_NAME = 6,
};

enum : int {
    REPLACE_ASK = 0,
    REPLACE_ALL = 1,
    REPLACE_NONE = 2,
};

enum : int {
    WRITE_FAILURE_NONE = 0,
    WRITE_FAILURE_CONTINUE = 1,
    WRITE_FAILURE_STOP = 2,
};

enum : int {
    PREPARE_READY = 0,
    PREPARE_SKIP = 1,
    PREPARE_FAILED = 2,
};

enum : int {
    EXISTING_MISSING = -1,
    EXISTING_OLDER = 0,
    EXISTING_NOT_OLDER = 1,
};

// Answers of decide_overwrite.
enum : int {
    OVERWRITE_EXTRACT = 0,
    OVERWRITE_SKIP = 1,
    OVERWRITE_RENAME = 2,
};

// op values of a Huffman lookup entry.
enum : uint8_t {
    OP_END_OF_BLOCK = 31,
    OP_LITERAL = 32,
    OP_INVALID = 99,
};

enum : int {
    ARCHIVE_BLOCK_SIZE = 8192,
    WINDOW_SIZE = 32768,
    // Behind the window: where the decoder's fast loop may run on past the
    // window's end (the match that fills it, and the overrun of its word
    // copies) until the window has gone to the sink.
    WINDOW_OVERHANG = 288,
    ENTRY_BLOCK_SIZE = 16384,
    MAX_NAME_LENGTH = 511,
    NAME_BUFFER_SIZE = 512,
    // A member's path with the name of a new file beside it in its directory.
    REPLACEMENT_PATH_SIZE = NAME_BUFFER_SIZE + 32,
    REPLY_LINE_SIZE = 10,
    // Two windows and a page of the system: the line-end conversion of a
    // window, or stored data read in pieces that end on a page of the file.
    FILE_PAGE_SIZE = 4096,
    CONVERSION_BUFFER_SIZE = 2 * WINDOW_SIZE + FILE_PAGE_SIZE,
    INPUT_BUFFER_SIZE = 8192 + 4,
    // Read at once where a member's name is read again: the names of the
    // members behind it come along.
    ASIDE_SIZE = 4096,
    // Messages are formatted below the two display areas of the window.
    DISPLAY_AREA_1 = 16384,
    DISPLAY_AREA_2 = 24576,
    DISPLAY_AREA_SIZE = 8192,
    MESSAGE_AREA_SIZE = 16384,
};

// Appended to archive-level structural errors.
#define WEXOR_BINARY_HINT                                                       \
    "  (please check that you have transferred or created the zipfile in the\n" \
    "  appropriate BINARY mode and that you have compiled Wexor properly)\n"
