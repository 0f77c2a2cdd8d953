// The output written safely: everything goes into a temporary file beside
// the final one, which takes the final name (executable) only when the whole
// archive has been written. On an error, an interrupt or a termination
// signal the temporary file is removed, so no partial output is ever left.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace pack {

class OutputFile {
public:
    explicit OutputFile(const std::string& final_path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, size_t length);
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
    // Bytes written so far: the offset of the next byte in the final file.
    uint64_t position() const { return position_; }
    // Overwrites bytes already written (a header whose sizes are known now).
    void patch(uint64_t offset, const std::string& bytes);
    // Drops everything from `offset` on; writing goes on from there.
    void truncate(uint64_t offset);
    // Gives the file its final name, executable as far as the umask allows.
    void commit();

    const std::string& temp_path() const { return temp_path_; }

private:
    void flush();
    std::string final_path_;
    std::string temp_path_;
    int fd_ = -1;
    bool committed_ = false;
    uint64_t position_ = 0;
    std::vector<char> buffer_;
    size_t buffered_ = 0;
};

}  // namespace pack
