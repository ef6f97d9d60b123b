#include "image/row_bands.h"

#include "base/threads.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::image {

namespace {

    constexpr std::size_t units_per_band = 1 << 18;

    constexpr unsigned most_threads = 8;

    unsigned band_count(std::uint32_t rows, std::size_t units_per_row)
    {
        const std::size_t units = std::size_t(rows) * std::max<std::size_t>(units_per_row, 1);
        const unsigned cores = std::min(base::usable_cores(), most_threads);
        const std::size_t wanted = std::max<std::size_t>(units / units_per_band, 1);
        return unsigned(std::min<std::size_t>({ wanted, cores, rows }));
    }

}

void for_each_row_band(std::uint32_t rows, std::size_t units_per_row,
    const std::function<void(std::uint32_t first, std::uint32_t end)>& work)
{
    if (rows == 0)
        return;
    const unsigned bands = band_count(rows, units_per_row);
    if (bands <= 1) {
        work(0, rows);
        return;
    }
    auto bounds = [&](unsigned band) { return std::uint32_t(std::uint64_t(rows) * band / bands); };
    std::mutex failure_lock;
    std::exception_ptr failure;
    auto run = [&](unsigned band) {
        try {
            work(bounds(band), bounds(band + 1));
        } catch (...) {
            const std::lock_guard lock(failure_lock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(bands - 1);
    std::vector<unsigned> left_over;
    for (unsigned band = 1; band < bands; ++band) {
        try {
            threads.emplace_back(run, band);
        } catch (const std::system_error&) {
            left_over.push_back(band);
        }
    }
    run(0);
    for (unsigned band : left_over)
        run(band);
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

}
