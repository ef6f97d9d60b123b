#pragma once

// Keeps the GL driver out of the UI process. Every page renders in software
// (hardware-acceleration policy "never") and reaches this process as
// shared-memory frames, so nothing here draws with GL. Yet GDK opens GLX when
// it opens the display and WebKit opens an EGL display at the first page
// load, and either loads the whole Mesa driver with LLVM: about 25 MB, 9 MB
// of it relocated data private to the process.
//
// So while the display opens and the first page starts, the UI process runs
// with GDK's GL off, Mesa's driver search pointed at nothing and WebKit's
// DMA-BUF renderer off (the renderer that needs EGL here), then puts the
// variables back for whatever it starts later. The web process can be
// started within that first load, and it needs its driver for its own
// display: its extension (webext/) puts the saved values back there before
// WebKit opens that display.
//
// Both sides include this header; it needs GLib and the standard library only.

#include <glib.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::shell {

// The variables the UI process sets while it starts, and their values.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> ui_gl_off_variables { {
    { "GDK_GL", "disable" },
    { "LIBGL_DRIVERS_PATH", "/dev/null" },
    { "EGL_LOG_LEVEL", "fatal" },
    { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
} };

// What one of them held before: its value, or nothing when it was unset.
struct SavedVariable {
    std::string name;
    std::optional<std::string> value;
    bool operator==(SavedVariable const&) const = default;
};

// Sets `ui_gl_off_variables`, answering what they held. Adding a name can
// move the environment's array under a thread that reads it, so the shell
// calls this before GTK and WebKit start their threads (ours then wait in
// poll), as GTK itself unsets its start-up variable there.
std::vector<SavedVariable> set_ui_gl_off();

// Puts saved values back (unsets those that were unset). Only names of
// `ui_gl_off_variables` are touched; an unchanged variable is left alone.
// Beside readers in other threads: a name that stays is overwritten in
// place, and a name that goes was appended at the end, so only what was
// added after it moves.
void restore_variables(std::span<SavedVariable const> saved);

// The saved values as the web process extension's start-up data ("a(sms)"),
// and read back from it: entries of another shape or name are dropped, so the
// extension changes nothing the UI process did not.
GVariant* saved_variables_variant(std::span<SavedVariable const> saved);
std::vector<SavedVariable> saved_variables_from(GVariant const* data);

}
