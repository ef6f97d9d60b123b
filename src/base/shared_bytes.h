#pragma once

// A sealed memory file: written whole, then sealed against writes, growth
// and shrinking, so whoever reads it sees all of it and nothing but it. Freed
// when this and every other descriptor of it are closed. Any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::base {

// A memory file's descriptor, closed with its owner.
class MemoryFile {
public:
    explicit MemoryFile(int fd = -1) : m_fd(fd) { }
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&& other) noexcept;
    ~MemoryFile();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Memory set aside for a SharedBytes of a known size before its bytes exist:
// its pages are put in place now, so that writing them later only copies.
// For tens of megabytes that is most of the cost.
class SharedBytesSpace {
public:
    static std::expected<SharedBytesSpace, std::string> make(std::string_view name, std::size_t size);
    std::size_t size() const { return m_size; }

private:
    friend class SharedBytes;
    SharedBytesSpace(MemoryFile file, std::size_t size) : m_file(std::move(file)), m_size(size) { }
    MemoryFile m_file;
    std::size_t m_size = 0;
};

class SharedBytes {
public:
    static std::expected<SharedBytes, std::string> make(std::string_view name, const void* data, std::size_t size);
    // The bytes written into space set aside for them; space of another
    // size is an error.
    static std::expected<SharedBytes, std::string> make(SharedBytesSpace space, const void* data, std::size_t size);
    int fd() const { return m_file.fd(); }
    std::size_t size() const { return m_size; }

private:
    SharedBytes(MemoryFile file, std::size_t size) : m_file(std::move(file)), m_size(size) { }
    MemoryFile m_file;
    std::size_t m_size = 0;
};

}
