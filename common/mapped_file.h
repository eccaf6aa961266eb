// A file's bytes mapped read-only into memory instead of copied into fresh
// memory: for a large workbook the copy and the pages it fills cost more than
// parsing it.
//
// A mapped file that another program cuts short while it is mapped would end
// this program with SIGBUS at the first read past its new end. Here such a
// read finds zeros instead, and cut_short() tells: the caller then refuses
// what it parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cj {

class MappedFile {
  public:
    // Maps `size` bytes of the open file `fd`; nullptr when the system cannot
    // (the caller then reads the file). The mapping outlives `fd`.
    static std::unique_ptr<MappedFile> Map(int fd, size_t size);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    // Whether a read went past the end of the file as it was then.
    bool cut_short() const;

  private:
    MappedFile(const uint8_t* data, size_t size, int slot) : data_(data), size_(size), slot_(slot) {}
    const uint8_t* data_;
    size_t size_;
    int slot_;  // in the table the SIGBUS handler searches
};

}  // namespace cj
