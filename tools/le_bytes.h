// Little-endian field writers and readers for ZIP records. Records are built
// and read byte by byte, never by overlaying structures on memory.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace pack {

inline void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}

inline void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v & 0xFFFFFFFFu));
    put32(out, static_cast<uint32_t>(v >> 32));
}

inline uint32_t get16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

inline uint32_t get32(const unsigned char* p) { return get16(p) | (get16(p + 2) << 16); }

inline uint64_t get64(const unsigned char* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

// Overwrites a 16- or 32-bit field inside an already built record.
inline void set16(std::string& rec, size_t at, uint32_t v) {
    rec[at] = static_cast<char>(v & 0xFF);
    rec[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void set32(std::string& rec, size_t at, uint32_t v) {
    set16(rec, at, v & 0xFFFF);
    set16(rec, at + 2, (v >> 16) & 0xFFFF);
}

}  // namespace pack
