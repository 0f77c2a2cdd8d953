// The stub's own text formatting: the printf conversions its messages use,
// so that the C library's printf family (floating point, wide characters,
// locales, streams) is not linked in front of every archive.
#pragma once
#include <stdarg.h>
#include <stddef.h>

// Formats `format` into `out` as snprintf would and returns the length of
// the whole text; at most `size` - 1 characters are stored, then a NUL
// (nothing at all when `size` is 0).
//
// Conversions: d u x c s and %%, with the flags - and 0, a width, a
// precision (digits; for s the most characters shown) and the lengths l, ll
// and z. At anything else the rest of the format is copied as it stands and
// no further argument is read.
int format_text_v(char* out, size_t size, const char* format, va_list ap);
int format_text(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
