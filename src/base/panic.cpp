#include "base/panic.h"

#include "base/logs.h"
#include "base/threads.h"
#include "platform/backtrace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <optional>
#include <unistd.h>

namespace orvane::base {

namespace {

    using platform::StackFrame;

    constexpr std::string_view hidden_message = "<hidden: vault>";
    constexpr std::string_view non_string_payload = "<non-string payload>";

    // The source tree's root, derived from this file's own path, so locations
    // read "src/…" and frames of our own code can be told from library frames.
    // The build compiles paths relative to the checkout, so the root is
    // usually empty and our files are the ones with relative paths.
    std::string_view source_root()
    {
        static const std::string root = [] {
            std::string_view self = std::source_location::current().file_name();
            constexpr std::string_view own_path = "src/base/panic.cpp";
            return self.ends_with(own_path) ? std::string(self.substr(0, self.size() - own_path.size()))
                                            : std::string();
        }();
        return root;
    }

    bool in_our_sources(std::string_view file)
    {
        auto root = source_root();
        if (root.empty())
            return !file.empty() && !file.starts_with('/');
        return file.starts_with(root);
    }

    bool in_this_file(std::string_view file)
    {
        return file == std::source_location::current().file_name();
    }

    std::string display_path(std::string_view file)
    {
        return std::string(in_our_sources(file) ? file.substr(source_root().size()) : file);
    }

    // The vault, its Hello unlock and the templates that expand vault fields:
    // their failures may carry secrets in the message.
    bool is_vault_source(std::string_view file)
    {
        auto slash = file.rfind('/');
        auto name = slash == std::string_view::npos ? file : file.substr(slash + 1);
        return name.find("secret_vault") != std::string_view::npos
            || name.find("vault_hello") != std::string_view::npos || name.starts_with("templates.");
    }

    struct PanicDescription {
        std::string file;
        std::string location;
        std::string message;
        std::vector<StackFrame> frames;
    };

    std::string message_of(const std::exception_ptr& exception)
    {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& error) {
            return error.what();
        } catch (const std::string& text) {
            return text;
        } catch (const char* text) {
            return text ? text : std::string(non_string_payload);
        } catch (...) {
            return std::string(non_string_payload);
        }
    }

    std::optional<std::source_location> carried_location(const std::exception_ptr& exception)
    {
        try {
            std::rethrow_exception(exception);
        } catch (const Panic& panic) {
            return panic.where();
        } catch (...) {
            return std::nullopt;
        }
    }

    std::string location_text(std::string_view file, unsigned line, unsigned column)
    {
        return fmt::format("{}:{}:{}", display_path(file), line, column);
    }

    PanicDescription describe(
        const std::exception_ptr& exception, std::optional<std::source_location> catch_site)
    {
        PanicDescription description;
        description.message = exception ? message_of(exception)
                                        : std::string("std::terminate called without an active exception");

        auto stack = exception ? platform::throw_site_stack(exception) : std::vector<std::uintptr_t>();
        bool from_throw = !stack.empty();
        if (!from_throw)
            stack = platform::capture_stack();
        description.frames = platform::symbolise(stack);
        // A stack taken here starts inside this file; those frames say nothing.
        std::erase_if(description.frames, [](const StackFrame& frame) { return in_this_file(frame.file); });

        auto carried = exception ? carried_location(exception) : std::nullopt;
        const StackFrame* own_frame = nullptr;
        for (auto& frame : description.frames) {
            if (in_our_sources(frame.file)) {
                own_frame = &frame;
                break;
            }
        }
        if (carried) {
            description.file = carried->file_name();
            description.location = location_text(carried->file_name(), carried->line(), carried->column());
        } else if (own_frame && (from_throw || !catch_site)) {
            description.file = own_frame->file;
            description.location = location_text(own_frame->file, own_frame->line, own_frame->column);
        } else if (catch_site) {
            description.file = catch_site->file_name();
            description.location
                = location_text(catch_site->file_name(), catch_site->line(), catch_site->column());
        } else {
            description.location = "<unknown>";
        }

        bool hidden = is_vault_source(description.file)
            || std::ranges::any_of(
                description.frames, [](const StackFrame& frame) { return is_vault_source(frame.file); });
        if (hidden)
            description.message = hidden_message;
        return description;
    }

    std::string format_backtrace(const std::vector<StackFrame>& frames)
    {
        std::string text;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            auto& frame = frames[i];
            if (i > 0)
                text += '\n';
            text += fmt::format("  {:>2}: {}", i,
                frame.function.empty() ? fmt::format("{:#x}", frame.address) : frame.function);
            if (!frame.file.empty())
                text += fmt::format(" at {}", location_text(frame.file, frame.line, frame.column));
            else if (!frame.module.empty())
                text += fmt::format(" ({})", frame.module);
        }
        return text;
    }

    void write_entry(const PanicDescription& description, std::string_view thread_name)
    {
        append_temp_log(panic_log_file,
            fmt::format("PANIC v{} thread={} at {}: {}\n{}", ORVANE_VERSION, thread_name,
                description.location, description.message, format_backtrace(description.frames)));
    }

    std::atomic<std::terminate_handler> g_previous_terminate { nullptr };
    std::atomic<bool> g_hook_installed { false };

    [[noreturn]] void on_terminate()
    {
        // Only the first terminate writes: a second one (another thread, or a
        // failure while writing) goes straight on to the previous handler.
        static std::atomic<bool> entered { false };
        bool hidden = false;
        if (!entered.exchange(true)) {
            try {
                auto description = describe(std::current_exception(), std::nullopt);
                write_entry(description, current_thread_name());
                hidden = description.message == hidden_message;
            } catch (...) {
            }
        }
        if (hidden) {
            // The runtime's default handler would print the secret-bearing
            // message to stderr, which desktop sessions often keep in a journal.
            constexpr std::string_view report = "terminate called after a failure: <hidden: vault>\n";
            [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, report.data(), report.size());
            std::abort();
        }
        if (auto previous = g_previous_terminate.load())
            previous();
        std::abort();
    }

}

Panic::Panic(const std::string& message, std::source_location where)
    : std::runtime_error(message)
    , m_where(where)
{
}

void panic(const std::string& message, std::source_location where)
{
    throw Panic(message, where);
}

void install_panic_hook()
{
    if (g_hook_installed.exchange(true))
        return;
    g_previous_terminate = std::set_terminate(on_terminate);
}

void log_caught_panic_entry(std::source_location catch_site)
{
    try {
        write_entry(describe(std::current_exception(), catch_site), current_thread_name());
    } catch (...) {
    }
}

void log_caught_panic(std::source_location catch_site)
{
    try {
        auto description = describe(std::current_exception(), catch_site);
        auto thread_name = current_thread_name();
        write_entry(description, thread_name);
        auto report = fmt::format(
            "thread '{}' panicked at {}:\n{}\n", thread_name, description.location, description.message);
        [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, report.data(), report.size());
    } catch (...) {
    }
}

}
