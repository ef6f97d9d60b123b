#include "platform/memory_hints.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform {

void prefer_large_pages(void* data, std::size_t bytes)
{
    // Transparent huge pages come in 2 MiB units; only those wholly inside
    // the buffer can be asked for.
    constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (begin + bytes) & ~(huge - 1);
    if (data == nullptr || end <= first)
        return;
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void put_pages_in_place(void* data, std::size_t bytes)
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t end = (begin + bytes) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    if (end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    auto* bytes_of = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t at = 0; at < bytes; at += page)
        bytes_of[at] = 0;
}

namespace {

    // How long a prepared buffer waits for its taker before it is freed.
    constexpr auto unclaimed_life = std::chrono::seconds(3);

    struct ReadyBuffer {
        std::size_t bytes = 0;
        bool made = false;
        bool taken = false;
        std::vector<std::uint8_t> buffer;
    };

    struct ReadyBuffers {
        std::mutex mutex;
        std::condition_variable changed;
        std::list<std::shared_ptr<ReadyBuffer>> entries;
    };

    // Never destroyed: helper threads may still wait on it as the program ends.
    ReadyBuffers& ready_buffers()
    {
        static auto* buffers = new ReadyBuffers;
        return *buffers;
    }

    void make(const std::shared_ptr<ReadyBuffer>& entry)
    {
        std::vector<std::uint8_t> buffer;
        buffer.reserve(entry->bytes);
        // On large pages a screen's buffer is a few dozen faults instead of
        // thousands: at 4K its pages go in place in a fifth of the time and
        // are let go in a tenth, work that shares the cores with the grab
        // it is made beside.
        prefer_large_pages(buffer.data(), entry->bytes);
        put_pages_in_place(buffer.data(), entry->bytes);
        buffer.resize(entry->bytes);
        auto& all = ready_buffers();
        std::unique_lock lock(all.mutex);
        entry->buffer = std::move(buffer);
        entry->made = true;
        all.changed.notify_all();
        all.changed.wait_for(lock, unclaimed_life, [&] { return entry->taken; });
        if (entry->taken)
            return;
        all.entries.remove(entry);
        auto unclaimed = std::move(entry->buffer);
        lock.unlock();
    }

}

void prepare_ready_buffers(std::size_t bytes, unsigned count)
{
    if (bytes == 0)
        return;
    auto& all = ready_buffers();
    for (unsigned i = 0; i < count; ++i) {
        auto entry = std::make_shared<ReadyBuffer>();
        entry->bytes = bytes;
        {
            std::lock_guard lock(all.mutex);
            all.entries.push_back(entry);
        }
        std::thread([entry] { make(entry); }).detach();
    }
}

std::vector<std::uint8_t> take_ready_buffer(std::size_t bytes)
{
    auto& all = ready_buffers();
    std::unique_lock lock(all.mutex);
    auto found = std::ranges::find_if(all.entries, [&](const auto& entry) { return entry->bytes == bytes; });
    if (found == all.entries.end())
        return {};
    // A buffer on its way is taken once made: its maker is ahead of a fresh one.
    auto entry = *found;
    all.entries.erase(found);
    all.changed.wait(lock, [&] { return entry->made; });
    entry->taken = true;
    all.changed.notify_all();
    return std::move(entry->buffer);
}

}
