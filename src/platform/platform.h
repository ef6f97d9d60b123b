#pragma once

#include "platform/clipboard_seq.h"
#include "platform/clipboard_text.h"
#include "platform/clipboard_watch.h"
#include "platform/clipboard_writer.h"
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/dialogs.h"
#include "platform/file_manager.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/freeze_window.h"
#include "platform/global_shortcuts.h"
#include "platform/image_codec.h"
#include "platform/media_sessions.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/own_dialogs.h"
#include "platform/process.h"
#include "platform/recycle_bin.h"
#include "platform/relauncher.h"
#include "platform/screen_grab.h"
#include "platform/single_instance.h"
#include "platform/sound_output.h"
#include "platform/taskbar_entry.h"
#include "platform/audio_capture.h"
#include "platform/start_entries.h"
#include "platform/tray.h"
#include "platform/video_frames.h"
#include "platform/accessibility.h"
#include "platform/pointer_barriers.h"
#include "platform/pointer_confine.h"
#include "platform/pointer_warp.h"
#include "platform/scroll_input.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "platform/window_stack.h"
#include "platform/work_area.h"

#include <memory>
#include <string_view>

namespace orvane::platform {

// Names the per-user data folders.
inline constexpr std::string_view application_identifier = "com.quenlow.orvane";
// The installed desktop entry's file name, which docks match the program by.
inline constexpr std::string_view desktop_file_id = "orvane.desktop";

// One instance of every OS service, made once at start and handed down. Tests
// build one from fakes. Members that depend on others are declared after them,
// so they are destroyed first.
struct Platform {
    std::unique_ptr<Environment> environment;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Folders> folders;
    std::unique_ptr<SingleInstance> single_instance;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Notifications> notifications;
    std::unique_ptr<Opener> opener;
    std::unique_ptr<Process> process;
    std::unique_ptr<NotificationArea> notification_area;
    std::unique_ptr<Relauncher> relauncher;
    // The library's services. Making them touches neither the toolkit nor the
    // display, so they exist before either is set up; the clipboard writer
    // reaches the toolkit's clipboard only when a copy is made.
    std::unique_ptr<ImageCodec> image_codec;
    std::unique_ptr<VideoFrames> video_frames;
    std::unique_ptr<RecycleBin> recycle_bin;
    std::unique_ptr<ClipboardWriter> clipboard_writer;
    // Reaches the toolkit's clipboard only when the text is read.
    std::unique_ptr<ClipboardText> clipboard_text;
    // The clipboard history's watch and reads, on connections of its own;
    // null in platforms built without a screen.
    std::unique_ptr<ClipboardWatch> clipboard_watch;
    // The pages' change counter, served by clipboard_watch; null where it is.
    std::unique_ptr<ClipboardSequence> clipboard_sequence;
    // Null when no configuration folder is known (neither XDG_CONFIG_HOME nor HOME).
    std::unique_ptr<StartEntries> start_entries;
    // Null in platforms built without a screen (most tests).
    std::unique_ptr<ScreenGrab> screen_grab;
    // The region overlay's helpers; null in platforms built without a screen.
    std::unique_ptr<WindowStack> window_stack;
    std::unique_ptr<Accessibility> accessibility;
    std::unique_ptr<PointerConfine> pointer_confine;
    // The pointer and the active window; null where screen_grab is.
    std::unique_ptr<DesktopWindows> desktop_windows;
    // Requests about our own windows to the window manager; null where
    // screen_grab is.
    std::unique_ptr<WindowManager> window_manager;
    // Cuts our windows' visible outline; its connection is made on first use.
    std::unique_ptr<WindowShape> window_shape;
    // The region session's freeze window and the input idle time; null
    // without a display.
    std::unique_ptr<FreezeWindow> freeze_window;
    std::unique_ptr<InputIdle> input_idle;
    // Null when the display cannot be reached.
    std::unique_ptr<GlobalShortcuts> global_shortcuts;
    // The capture feedback's shutter sound and toast corner; null in
    // platforms built without them (most tests).
    std::unique_ptr<SoundOutput> sound_output;
    std::unique_ptr<AudioCapture> audio_capture;
    std::unique_ptr<WorkArea> work_area;
    // What the desktop's media programs play; connects to the session bus
    // only when first asked.
    std::unique_ptr<MediaSessions> media_sessions;
    // The desktop tools' file manager; reaches the session bus only when used.
    std::unique_ptr<FileManager> file_manager;
    // The pages' cursor moves; null without a display.
    std::unique_ptr<PointerWarp> pointer_warp;
    // A scrolling capture's wheel and key input; null without a display.
    std::unique_ptr<ScrollInput> scroll_input;
    // The seam stick's lines; each run opens its own connection.
    std::unique_ptr<PointerBarriers> pointer_barriers;
    // Our own dialog windows, for the dialog snap; main thread, once the
    // shell has set up the toolkit.
    std::unique_ptr<OwnDialogs> own_dialogs;
    // The taskbar's progress and attention mark; reaches the session bus
    // only when first set.
    std::unique_ptr<TaskbarEntry> taskbar_entry;
};

Platform make_linux_platform();

}
