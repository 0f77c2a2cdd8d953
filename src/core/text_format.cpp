#include "core/text_format.h"

#include <limits.h>
#include <stdint.h>

namespace {

// A width or precision takes no more digits once it is beyond this (far
// beyond any buffer of the program), so that no count can overflow.
const int k_largest_field = 1 << 20;

// Where the text goes. Characters past the room are counted, not stored, so
// that the caller learns the length the whole text needed.
struct Sink {
    char* out;
    size_t room;  // characters that fit: the buffer's size less its NUL
    size_t length;
};

void put(Sink& s, char c) {
    if (s.length < s.room) s.out[s.length] = c;
    ++s.length;
}

void repeat(Sink& s, char c, int n) {
    for (; n > 0; --n) put(s, c);
}

// The digits of a width or precision at `f`, which is moved past them.
int read_number(const char*& f) {
    int n = 0;
    for (; *f >= '0' && *f <= '9'; ++f)
        if (n < k_largest_field) n = n * 10 + (*f - '0');
    return n;
}

// The next integer argument, `bits` wide as it was passed. Kept out of line:
// each va_arg is long code.
__attribute__((noinline)) uint64_t take_integer(va_list& ap, int bits) {
    if (bits > 32) return va_arg(ap, unsigned long long);
    return va_arg(ap, unsigned int);
}

}  // namespace

int format_text_v(char* out, size_t size, const char* format, va_list ap) {
    Sink s = {out, size ? size - 1 : 0, 0};
    va_list args;
    va_copy(args, ap);
    for (const char* f = format; *f;) {
        if (*f != '%') {
            put(s, *f++);
            continue;
        }
        const char* conversion_start = f++;
        bool left = false, zero = false;
        for (;; ++f) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else
                break;
        }
        int width = read_number(f);
        int precision = -1;  // none
        if (*f == '.') precision = read_number(++f);
        int bits = 8 * sizeof(int);  // of an integer argument
        if (*f == 'l') {
            bits = 8 * sizeof(long);
            if (*++f == 'l') ++f, bits = 64;
        } else if (*f == 'z') {
            ++f, bits = 8 * sizeof(size_t);
        }

        // The field: its text, behind a minus sign and leading zeros for a
        // number.
        char digits[24];  // 2^64 - 1 has 20
        const char* text = digits;
        int length = 0, zeros = 0;
        bool minus = false;
        const char c = *f++;
        if (c == 's') {
            text = va_arg(args, const char*);
            if (!text) text = "(null)";
            while ((precision < 0 || length < precision) && text[length]) ++length;
        } else if (c == 'c') {
            digits[0] = (char)take_integer(args, 32);
            length = 1;
        } else if (c == 'd' || c == 'u' || c == 'x') {
            uint64_t v = take_integer(args, bits);
            const int unused = 64 - bits;
            if (c == 'd') {
                int64_t signed_value = (int64_t)(v << unused) >> unused;
                minus = signed_value < 0;
                v = minus ? 0 - (uint64_t)signed_value : (uint64_t)signed_value;
            }
            const unsigned base = c == 'x' ? 16 : 10;
            char* p = digits + sizeof digits;
            // Precision 0 shows the value 0 as no digits at all.
            for (; v != 0 || (length == 0 && precision != 0); v /= base, ++length) *--p = "0123456789abcdef"[v % base];
            text = p;
            if (precision > length) zeros = precision - length;
            int used = length + zeros + minus;
            if (zero && !left && precision < 0 && width > used) zeros += width - used;
        } else if (c == '%') {
            put(s, '%');
            continue;
        } else {
            // Not a conversion of this formatter: shown as written, and the
            // arguments are left alone from here on.
            for (f = conversion_start; *f; ++f) put(s, *f);
            break;
        }

        int pad = width - length - zeros - minus;
        if (!left) repeat(s, ' ', pad);
        if (minus) put(s, '-');
        repeat(s, '0', zeros);
        for (int i = 0; i < length; ++i) put(s, text[i]);
        if (left) repeat(s, ' ', pad);
    }
    va_end(args);
    if (size) out[s.length < s.room ? s.length : s.room] = '\0';
    return s.length > (size_t)INT_MAX ? INT_MAX : (int)s.length;
}

int format_text(char* out, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = format_text_v(out, size, format, ap);
    va_end(ap);
    return n;
}
