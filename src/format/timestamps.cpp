// Unix time stamps from the extra field. The extended time-stamp block wins
// over the older Unix blocks; a time with its top bit set is only believed
// for a member whose DOS date already lies beyond January 2038, where 32-bit
// Unix times run out of positive values.
#include "format/dos_time.h"
#include "format/extra_fields.h"
#include "format/le_bytes.h"

namespace {

// Any state but NEW_FORM_NONE makes the scan pass over older Unix blocks that follow.
enum : int { NEW_FORM_NONE = 0, NEW_FORM_SEEN = 1, NEW_FORM_THIRD = 2 };

bool negative(uint32_t t) { return (int32_t)t < 0; }

}  // namespace

// Walks the blocks in order, so a later one can replace or cancel what an earlier one gave. A
// value may stay in `times` after its bit was cleared, so callers must go by the returned bits.
int scan_timestamps(const uint8_t* data, uint32_t length, uint32_t dos_time, EntryTimes* times) {
    // A null `times` asks for the bits alone; the values then land here.
    EntryTimes unused;
    if (!times) times = &unused;
    if (!data || length < EXTRA_BLOCK_HEADER_LENGTH) return 0;
    int result = 0, new_form = NEW_FORM_NONE;
    bool beyond_2038 = false;

    while (length >= EXTRA_BLOCK_HEADER_LENGTH) {
        uint32_t id = get_u16(data + EXTRA_BLOCK_ID), size = get_u16(data + EXTRA_BLOCK_SIZE);
        // A size running past the field ends the walk, and what earlier blocks gave is kept.
        if (size > length - EXTRA_BLOCK_HEADER_LENGTH) break;
        const uint8_t* d = data + EXTRA_BLOCK_HEADER_LENGTH;
        switch (id) {
            case EXTRA_TIMESTAMP: {
                result &= ~0xFF;
                if (size == 0) {
                    new_form = NEW_FORM_SEEN;
                    break;
                }
                // The block's flag byte enters the result as it stands, so the TIME_ constants
                // must share its bit positions.
                result |= d[0];
                // Times are packed without gaps: the access time starts at 5 after a modification
                // time, at 1 without one. A block of size 5 flagged for both thus yields the
                // modification time and loses the access bit.
                uint32_t pos = 1;
                if (result & TIME_MODIFIED) {
                    if (size >= 5) {
                        uint32_t t = get_u32(d + 1);
                        pos = 5;
                        beyond_2038 = false;
                        if (negative(t)) {
                            // A time of 0x80000000 is taken when the DOS time is 0x74320000 or
                            // later; below that the whole block is dropped, its access and
                            // creation times too.
                            beyond_2038 = dos_time >= DOS_TIME_2038;
                            if (!beyond_2038) {
                                result &= ~0xFF;
                                new_form = NEW_FORM_SEEN;
                                break;
                            }
                        }
                        times->modification = (int32_t)t;
                    } else {
                        result &= ~TIME_MODIFIED;
                    }
                }
                if (result & TIME_ACCESSED) {
                    if (pos + 4 <= size) {
                        uint32_t t = get_u32(d + pos);
                        if (negative(t) && !beyond_2038)
                            result &= ~TIME_ACCESSED;
                        else
                            times->access = (int32_t)t;
                        pos += 4;
                    } else {
                        result &= ~TIME_ACCESSED;
                    }
                }
                if (result & TIME_CREATED) {
                    if (pos + 4 <= size) {
                        uint32_t t = get_u32(d + pos);
                        if (negative(t) && !beyond_2038)
                            result &= ~TIME_CREATED;
                        else
                            times->creation = (int32_t)t;
                        pos += 4;
                    } else {
                        result &= ~TIME_CREATED;
                    }
                }
                new_form = NEW_FORM_SEEN;
                break;
            }
            case EXTRA_UNIX_FIRST:
            case EXTRA_PKWARE_UNIX:
                // Here the access time comes first and the modification time second.
                if (size < 8 || new_form != NEW_FORM_NONE) break;
                {
                    result |= TIME_MODIFIED | TIME_ACCESSED;
                    uint32_t access = get_u32(d), modification = get_u32(d + 4);
                    times->modification = (int32_t)modification;
                    if (negative(modification)) {
                        beyond_2038 = dos_time >= DOS_TIME_2038;
                        if (!beyond_2038) result &= ~0xFF;
                    }
                    if (negative(access) && !negative(modification))
                        result &= ~TIME_ACCESSED;
                    else
                        times->access = (int32_t)access;
                }
                break;
            // Its content is not read: it cancels times an older block gave, unless a newer form
            // came first.
            case EXTRA_UNIX_SECOND:
                if (new_form == NEW_FORM_NONE) {
                    result &= ~0xFF;
                    new_form = NEW_FORM_SEEN;
                }
                break;
            // Unlike the case above, this leaves times already found in place.
            case EXTRA_UNIX_THIRD:
                new_form = NEW_FORM_THIRD;
                break;
            default:
                break;
        }
        // The size check above keeps the subtraction from wrapping; a remainder shorter than a
        // block header ends the loop.
        data += EXTRA_BLOCK_HEADER_LENGTH + size;
        length -= EXTRA_BLOCK_HEADER_LENGTH + size;
    }
    return result;
}
