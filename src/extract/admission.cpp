// Admission of a selected member during the central-directory walk: what the
// extraction needs is copied into its slot, and members this extractor cannot
// handle (newer format version, other methods, encryption) are refused.
// Also the conversion of DOS time stamps into calendar time.
#include "extract/admission.h"

#include "console/messages.h"
#include "console/say.h"
#include "format/dos_time.h"
#include "format/zip_layout.h"
#include "platform/dos_services.h"

namespace {

// The newest format versions, times ten, that this extractor reads.
enum : unsigned {
    VMS_VERSION_SUPPORTED = 42,
    VERSION_SUPPORTED = 20,
};

// (Out of line: inlined at its calls, it came out longer.)
__attribute__((noinline)) void refuse_version(const HeaderRecords& headers, const Options& opt,
                                              ConsoleState& console, const char* system, unsigned version,
                                              unsigned can_do) {
    if (opt.quiet) return;
    say(console, MSG_ERROR, "   skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n",
        shown_name(console, headers.name_buffer), system, version / 10, version % 10, can_do / 10, can_do % 10);
}

// The question for VMS members that this extractor can read; only an answer
// beginning with "y" admits the member.
bool extract_vms_anyway(const HeaderRecords& headers, const Options& opt, DecisionState& decisions,
                        ConsoleState& console, DosServices* dos) {
    if (opt.test_only || decisions.replace_policy == REPLACE_ALL) return true;
    say(console, MSG_ERROR, "\n%s:  stored in VMS format.  Extract anyway? (y/n) ",
        shown_name(console, headers.name_buffer));
    if (console_quit(console)) return false;
    if (dos->read_line(decisions.reply_line, REPLY_LINE_SIZE) < 0) return false;
    return decisions.reply_line[0] == 'y' || decisions.reply_line[0] == 'Y';
}

}  // namespace

int admit_entry(EntryInfo& entry, const HeaderRecords& headers, const Options& opt, DecisionState& decisions,
                ConsoleState& console, DosServices* dos) {
    EntryInfo* e = &entry;
    const CentralEntry& c = headers.central;

    e->encrypted = (c.flags & FLAG_ENCRYPTED) != 0;
    e->marked_as_text = (c.internal_attributes & INTERNAL_TEXT) != 0;
    e->crc = c.crc;
    e->compressed_size = c.compressed_size;
    e->uncompressed_size = c.uncompressed_size;
    if (opt.text_conversion <= 0)
        e->convert_line_ends = 0;
    else if (opt.text_conversion == 1)
        e->convert_line_ends = e->marked_as_text;
    else
        e->convert_line_ends = 1;

    unsigned version = c.version_needed & 0xFF;
    unsigned system = c.version_needed >> 8;
    if (system == HOST_VMS) {
        if (version > VMS_VERSION_SUPPORTED) {
            refuse_version(headers, opt, console, "VMS", version, VMS_VERSION_SUPPORTED);
            return 0;
        }
        if (!extract_vms_anyway(headers, opt, decisions, console, dos)) return 0;
    } else if (version > VERSION_SUPPORTED) {
        refuse_version(headers, opt, console, "PK", version, VERSION_SUPPORTED);
        return 0;
    }

    if (c.method != METHOD_STORED && c.method != METHOD_DEFLATED) {
        if (!opt.quiet)
            say(console, MSG_ERROR, "   skipping: %-22s  unsupported compression method %u\n",
                shown_name(console, headers.name_buffer), (unsigned)c.method);
        return 0;
    }
    if (e->encrypted) {
        if (!opt.quiet)
            say(console, MSG_ERROR, "   skipping: %-22s  encrypted (not supported)\n",
                shown_name(console, headers.name_buffer));
        return 0;
    }

    uint32_t attributes = c.external_attributes & 0xFF;
    if (!(attributes & DOS_DIRECTORY)) attributes |= DOS_ARCHIVE;
    // A Unix mode of a file or directory goes along in the upper half; any
    // other type (a link, which is written as a file) keeps the DOS rules.
    uint32_t unix_type = (c.external_attributes >> 16) & UNIX_TYPE_MASK;
    if (e->host_system == HOST_UNIX && (unix_type == UNIX_REGULAR || unix_type == UNIX_DIRECTORY))
        attributes |= c.external_attributes & 0xFFFF0000u;
    e->file_attributes = attributes;
    e->offset = c.local_header_offset;
    return 1;
}

uint32_t dos_time_to_calendar(DosServices* dos, uint32_t t) {
    const CalendarTime local = unpack_dos_time(t);
    uint32_t seconds = (uint32_t)dos->make_time(&local);
    // A date from 2038 on that comes out small has wrapped past 32 bits.
    if (t >= DOS_TIME_2038 && seconds <= 0x6FFFFFFFu) return 0xFFFFFFFFu;
    return seconds;
}
