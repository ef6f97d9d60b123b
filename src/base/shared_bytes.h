#pragma once

// A sealed memory file: written whole, then sealed against writes, growth
// and shrinking, so whoever reads it sees all of it and nothing but it. Freed
// when this and every other descriptor of it are closed. Any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::base {

class SharedBytes {
public:
    static std::expected<SharedBytes, std::string> make(std::string_view name, const void* data, std::size_t size);
    SharedBytes(SharedBytes&& other) noexcept;
    SharedBytes& operator=(SharedBytes&& other) noexcept;
    ~SharedBytes();
    int fd() const { return m_fd; }
    std::size_t size() const { return m_size; }

private:
    SharedBytes(int fd, std::size_t size) : m_fd(fd), m_size(size) { }
    int m_fd = -1;
    std::size_t m_size = 0;
};

}
