#pragma once

// The capture dock as its peers see it: with `capture_dock` on, a finished
// capture becomes a card in the dock instead of a file; the dock's page acts
// on the cards through the commands below. A capture the dock cannot take
// (the setting off, no thumbnail, no window) is left to the caller, which
// saves it as usual, so no capture is lost. Any thread unless a member says
// otherwise; window work goes through the main thread.

#include "base/process_folder.h"
#include "base/threads.h"
#include "pixels/rgba_image.h"
#include "platform/clipboard_writer.h"
#include "platform/folders.h"
#include "platform/image_codec.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "platform/window_stack.h"
#include "settings/app_settings.h"
#include "shell/shell.h"
#include "windowing/dock_drag.h"
#include "windowing/dock_items.h"
#include "windowing/dock_window.h"
#include "windowing/face.h"
#include "windowing/pin_windows.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::windowing {

class DockPlacement;

struct DockInputs {
    shell::Shell* shell = nullptr;
    platform::WindowManager* manager = nullptr;
    platform::WindowShape* shape = nullptr; // null: the whole window takes clicks
    const platform::ImageCodec* codec = nullptr;
    const platform::Folders* folders = nullptr;
    platform::WindowStack* windows = nullptr;      // for drop spots; null: "unknown"
    platform::ClipboardWriter* clipboard = nullptr; // null: copies fail
    std::function<settings::AppSettings()> settings;
    std::function<bool()> english;                   // the UI language flag
    std::function<void(std::string_view event, std::string payload)> emit;
    std::function<void()> show_main;                 // brings the main window up for an edit
    // Hands an edit file to the image editor: answers the token its page opens
    // the file with; `on_held` runs once the editor holds it. Unfilled: no token.
    DockEditGrant grant_edit;
    base::TaskGroup* jobs = nullptr;
    std::shared_ptr<PinWindows> pins;
    std::function<void(std::string_view)> log;      // the geometry log
    // A desktop notification (title, body); unfilled: none is shown.
    std::function<void(std::string_view, std::string_view)> notify;
};


// The folder of this process's dock files in the temporary folder: the
// prefix, followed by the process id.
inline constexpr std::string_view dock_files_folder_prefix = "orvane_dock_";

struct DragFile {
    std::string file;
    std::string icon;
};

class Dock {
public:
    explicit Dock(DockInputs inputs);
    ~Dock();

    // Set once while the modules fill, before any command runs.
    void set_saver(DockSaver saver) { m_saver = std::move(saver); }
    void set_edit_grant(DockEditGrant grant);

    // True when the dock took the capture (the caller then neither saves nor
    // copies it).
    bool add_capture(const pixels::RgbaImage& image, std::optional<std::string> label);
    bool has_items() const { return m_items.has_items(); }
    bool hide_for_session() { return m_window.hide_for_session(); }
    bool placed_and_shown() const { return m_window.placed_and_shown(); }
    bool in_use() const { return m_window.in_use(); }
    void show_again() { m_window.show_again(); }

    // The setting switched on (window built ahead) or off (cards dropped,
    // window hidden).
    void apply_capture_dock(bool on);
    // At start, before the settings: takes back what an earlier run left.
    void recover_pending();
    // Later at start, with the settings: shows the taken-back cards with the
    // dock on, else saves them into the library (each removed only once
    // saved), and tells the user once what became of them.
    void settle_recovered();

    // Commands of the page.
    std::expected<void, std::string> copy(std::uint64_t id);
    std::expected<std::string, std::string> save(std::uint64_t id, bool keep);
    std::expected<void, std::string> edit(std::uint64_t id, bool keep);
    // The card leaves the dock as a pin; its copy stays in the pending folder
    // until the user closes the pin, so a kill puts it back in the dock.
    std::expected<void, std::string> pin(std::uint64_t id);
    // The card kept on saving and dragging out, or no longer; a mark that
    // outlives a crash of the program.
    std::expected<void, std::string> keep(std::uint64_t id, bool kept);
    void discard(std::uint64_t id) { (void)m_items.take(id); }
    std::expected<std::string, std::string> full_image(std::uint64_t id);
    std::expected<DragFile, std::string> drag_file(std::uint64_t id);
    std::string drop_spot(std::int32_t x, std::int32_t y);
    void show(DockGeometry geometry) { m_window.show(geometry); }
    void hide();

    // The shell's window events of "dock".
    void on_window_event(std::string_view label, shell::WindowEventKind kind);

    DockItems& items() { return m_items; }
    DockWindow& window() { return m_window; }
    // The label an edit file was written with, for saving the edited image
    // under the same name.
    std::optional<std::string> edit_label(const std::string& path) const;

private:
    std::string not_found() const;
    void announce(std::uint64_t id, const std::string& thumb, const std::optional<std::string>& label, bool kept);
    void announce_all();
    void watch_placement(platform::ScreenRect rect, std::uint64_t generation);
    std::expected<void, std::string> put_on_clipboard(const pixels::RgbaImage& image);

    DockInputs m_in;
    DockItems m_items;
    // The edit and drag files of this process (every instance of a user
    // numbers its cards from 1), removed with the dock.
    base::ProcessFolder m_files;
    DockWindow m_window;
    DragFileNames m_drag_names;
    DockSaver m_saver;
    // The short watch after each show that puts a moved dock back.
    std::unique_ptr<DockPlacement> m_placement;
    std::vector<std::uint64_t> m_recovered;
    mutable std::mutex m_edit_mutex;
    std::map<std::string, std::string> m_edit_labels;
    // What an edit's hand-over reaches of the dock once the editor holds the
    // picture, and a pin's close of the capture it shows; the dock unhooks
    // itself as it goes, so a late one finds nothing.
    struct Handover {
        std::mutex mutex;
        Dock* dock = nullptr;
    };
    std::shared_ptr<Handover> m_handover = std::make_shared<Handover>();
    void let_go_after_edit(std::uint64_t id);
    void let_go_after_pin(std::uint64_t id);
};

inline constexpr std::uint32_t dock_thumbnail_bound = 300;
inline constexpr std::uint32_t drag_icon_bound = 220;

}
