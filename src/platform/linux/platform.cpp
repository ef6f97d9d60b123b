#include "platform/platform.h"

namespace orvane::platform {

Platform make_linux_platform()
{
    Platform platform;
    platform.environment = make_linux_environment();
    platform.clock = make_linux_clock();
    platform.folders = make_linux_folders(*platform.environment, std::string(application_identifier));
    platform.single_instance = make_linux_single_instance(std::string(application_identifier));
    platform.dialogs = make_linux_dialogs();
    platform.notifications = make_linux_notifications("Orvane");
    platform.opener = make_linux_opener();
    platform.process = make_linux_process();
    platform.notification_area = make_linux_notification_area();
    platform.relauncher = make_linux_relauncher();
    platform.image_codec = make_linux_image_codec();
    platform.video_frames = make_linux_video_frames();
    platform.recycle_bin = make_linux_recycle_bin();
    platform.clipboard_writer = make_linux_clipboard_writer();
    platform.clipboard_text = make_linux_clipboard_text();
    platform.clipboard_watch = make_linux_clipboard_watch();
    platform.clipboard_sequence = make_clipboard_sequence(*platform.clipboard_watch);
    if (auto config = config_home_from(platform.environment->get("XDG_CONFIG_HOME"), platform.environment->get("HOME")))
        platform.start_entries = make_linux_start_entries(std::move(*config));
    platform.screen_grab = make_linux_screen_grab();
    platform.window_stack = make_linux_window_stack();
    platform.accessibility = make_linux_accessibility();
    platform.pointer_confine = make_linux_pointer_confine();
    platform.desktop_windows = make_linux_desktop_windows();
    platform.window_manager = make_linux_window_manager();
    platform.window_shape = make_linux_window_shape();
    if (auto freeze = make_x11_freeze_window())
        platform.freeze_window = std::move(*freeze);
    if (auto idle = make_x11_input_idle())
        platform.input_idle = std::move(*idle);
    if (auto shortcuts = make_x11_global_shortcuts())
        platform.global_shortcuts = std::move(*shortcuts);
    platform.sound_output = make_linux_sound_output("Orvane");
    platform.audio_capture = make_linux_audio_capture("Orvane");
    platform.work_area = make_linux_work_area();
    platform.media_sessions = make_linux_media_sessions();
    platform.file_manager = make_linux_file_manager();
    platform.pointer_warp = make_linux_pointer_warp();
    platform.scroll_input = make_linux_scroll_input();
    platform.pointer_barriers = make_linux_pointer_barriers();
    platform.own_dialogs = make_linux_own_dialogs();
    platform.taskbar_entry = make_linux_taskbar_entry(std::string(desktop_file_id));
    return platform;
}

}
