#include "sync/shared_folders.h"

#include "base/text_helpers.h"
#include "sync/versions_folder.h"

#include <fmt/format.h>

#include <mutex>
#include <sys/stat.h>

namespace orvane::sync {

namespace {

    constexpr std::string_view captures_label = "Orvane";
    constexpr std::string_view clipboard_label = "Orvane クリップボード";
    constexpr std::string_view meta_label = "Orvane (internal)";

    // One read-modify-write of a folder's configuration at a time, so two
    // writers never send objects that each lack the other's change.
    std::mutex& folder_lock()
    {
        static std::mutex lock;
        return lock;
    }

    std::string folder_path_of(std::string_view folder_id) { return "config/folders/" + std::string(folder_id); }

    bool is_missing(const Reply& reply) { return !reply && reply.error() == "HTTP 404"; }

    // The reply as JSON, or the reader's description of its fault.
    std::expected<JsonObject, std::string> json_of(std::string_view body)
    {
        try {
            return JsonObject::parse(body);
        } catch (const JsonObject::parse_error& error) {
            return std::unexpected(std::string(error.what()));
        }
    }

    std::string device_id_error(const SyncEnv& env) { return env.pick("デバイスIDを取得できません", "Could not read this device ID"); }

    JsonObject own_device_list(std::string_view own)
    {
        return JsonObject::array({ JsonObject { { "deviceID", own } } });
    }

    JsonObject creation_body(std::string_view id, std::string_view label, const std::string& location, JsonObject devices, bool watcher)
    {
        JsonObject body { { "id", id }, { "label", label }, { "path", location }, { "devices", std::move(devices) } };
        if (watcher) {
            body["fsWatcherEnabled"] = true;
            body["fsWatcherDelayS"] = 1;
        }
        return body;
    }

    bool text_equals(const JsonObject& object, const char* member, std::string_view text)
    {
        auto found = object.find(member);
        return found != object.end() && found->is_string() && found->get<std::string>() == text;
    }

    // Reads the folder, lets `change` edit it and writes it back when
    // `change` says it changed something. A missing folder or a reply that
    // is not JSON changes nothing; an answer "missing" is told apart.
    enum class Rmw { written, unchanged, missing, unreadable };
    std::expected<Rmw, std::string> read_modify_write(const EngineCall& call, std::string_view folder_id,
        const std::function<bool(JsonObject&)>& change, bool not_json_is_error = false)
    {
        std::lock_guard lock(folder_lock());
        auto reply = call.rest.get(call.conn, folder_path_of(folder_id));
        if (is_missing(reply))
            return Rmw::missing;
        if (!reply)
            return std::unexpected(reply.error());
        auto object = json_of(*reply);
        if (!object) {
            if (not_json_is_error)
                return std::unexpected(object.error());
            return Rmw::unreadable;
        }
        if (!change(*object))
            return Rmw::unchanged;
        if (auto put = call.rest.put(call.conn, folder_path_of(folder_id), *object); !put)
            return std::unexpected(put.error());
        return Rmw::written;
    }

    // The folder as `folder_id` with its place set: made when the engine has
    // none, else its path (and what `also` changes) written back.
    std::expected<void, std::string> ensure_folder(const EngineCall& call, std::string_view folder_id, const JsonObject& creation,
        const std::string& location, const std::function<bool(JsonObject&)>& also = {})
    {
        auto done = read_modify_write(call, folder_id, [&](JsonObject& folder) {
            bool changed = false;
            if (!text_equals(folder, "path", location)) {
                folder["path"] = location;
                changed = true;
            }
            if (also && also(folder))
                changed = true;
            return changed;
        });
        if (!done)
            return std::unexpected(done.error());
        if (*done == Rmw::missing)
            if (auto made = call.rest.post(call.conn, "config/folders", creation); !made)
                return std::unexpected(made.error());
        return {};
    }

    // A change of a folder that must exist.
    std::expected<void, std::string> as_change(const std::expected<Rmw, std::string>& done)
    {
        if (!done)
            return std::unexpected(done.error());
        if (*done == Rmw::missing)
            return std::unexpected(std::string("HTTP 404"));
        return {};
    }

    bool ignore_patterns_cover(const std::vector<std::string>& patterns, std::vector<std::string>& added)
    {
        bool thumbnails = false, work_folder = false;
        for (const auto& pattern : patterns) {
            thumbnails = thumbnails || pattern.find("Thumbnails") != std::string::npos;
            work_folder = work_folder || pattern == ".ovrec" || pattern == "/.ovrec";
        }
        if (!thumbnails)
            added.push_back("/Thumbnails");
        if (!work_folder)
            added.push_back("/.ovrec");
        return added.empty();
    }

}

std::string path_text(const fs::path& path)
{
    // Invalid bytes become U+FFFD, as the engine's JSON would make them.
    JsonObject text = path.string();
    return JsonObject::parse(text.dump(-1, ' ', false, JsonObject::error_handler_t::replace)).get<std::string>();
}

std::uint64_t modified_ms(std::int64_t seconds, long nanoseconds)
{
    if (seconds < 0)
        return 0;
    return std::uint64_t(seconds) * 1000 + std::uint64_t(nanoseconds) / 1'000'000;
}

std::optional<fs::path> clipboard_sync_dir(const SyncEnv& env)
{
    return env.local_data ? std::optional(*env.local_data / "clipboard_sync") : std::nullopt;
}

std::optional<fs::path> sync_meta_dir(const SyncEnv& env)
{
    return env.local_data ? std::optional(*env.local_data / "sync_meta") : std::nullopt;
}

const std::vector<std::string>& default_ignore_patterns()
{
    static const std::vector<std::string> patterns = { ".stfolder.removed-*", "(?d)Thumbs.db", "(?d)desktop.ini",
        "(?d).DS_Store", "~syncthing~*", "*.tmp", "/Thumbnails", "/.ovrec" };
    return patterns;
}

bool is_capture_file_type(const fs::path& path)
{
    auto name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    auto extension = base::ascii_lower(name.substr(dot + 1));
    for (std::string_view known : { "jpg", "jpe", "png", "bmp", "gif", "tif", "jxl", "jpeg", "jfif", "tiff", "webp", "avif" })
        if (extension == known)
            return true;
    return false;
}

void list_capture_files_since(const fs::path& root, const fs::path& dir, std::uint64_t since_ms, std::vector<std::string>& out)
{
    std::vector<commands::DeletedFile> files;
    list_versions_files(dir, files);
    for (const auto& file : files) {
        auto relative = fs::path(file.path).lexically_relative(root);
        if (file.modified < since_ms || relative.empty() || relative.begin()->string() == "..")
            continue;
        out.push_back(relative.string());
    }
}

bool restore_stfolder_marker(const SyncEnv& env, const fs::path& location)
{
    std::error_code error;
    if (!fs::is_directory(location, error))
        return false;
    auto marker = location / ".stfolder";
    struct stat info {};
    if (::lstat(marker.c_str(), &info) == 0)
        return false;
    fs::create_directories(marker, error);
    if (error) {
        env.err(fmt::format("[sync] failed to restore .stfolder marker in {}: {}", location.string(), error.message()));
        return false;
    }
    env.err("[sync] restored missing .stfolder marker in " + location.string());
    return true;
}

void set_folder_ignores(const EngineCall& call, std::string_view folder_id)
{
    std::string path = "db/ignores?folder=" + query_value(folder_id);
    auto reply = call.rest.get(call.conn, path);
    auto parsed = reply ? parse_reply(*reply) : std::nullopt;
    std::optional<std::vector<std::string>> patterns;
    if (parsed && parsed->is_object() && parsed->contains("ignore")) {
        const auto& ignore = (*parsed)["ignore"];
        if (ignore.is_null())
            patterns.emplace();
        else if (ignore.is_array()) {
            patterns.emplace();
            for (const auto& pattern : ignore) {
                if (!pattern.is_string()) {
                    patterns.reset();
                    break;
                }
                patterns->push_back(pattern.get<std::string>());
            }
        }
    }
    if (!patterns) {
        call.env.err(fmt::format("[sync] could not read the ignores of {}: left as they are", folder_id));
        return;
    }
    std::vector<std::string> written;
    if (patterns->empty()) {
        written = default_ignore_patterns();
    } else {
        std::vector<std::string> added;
        if (ignore_patterns_cover(*patterns, added))
            return;
        written = *patterns;
        written.insert(written.end(), added.begin(), added.end());
    }
    if (auto posted = call.rest.post(call.conn, path, JsonObject { { "ignore", written } }); !posted)
        call.env.err("[sync] add Thumbnails ignore failed: " + posted.error());
}

void set_folder_versioning(const EngineCall& call, std::string_view folder_id)
{
    bool writing = false;
    auto done = read_modify_write(call, folder_id, [&writing](JsonObject& folder) {
        auto versioning = folder.find("versioning");
        if (versioning != folder.end() && versioning->is_object()) {
            auto type = versioning->find("type");
            if (type != versioning->end() && type->is_string() && !type->get<std::string>().empty())
                return false;
        }
        folder["versioning"] = JsonObject { { "type", "trashcan" }, { "params", JsonObject { { "cleanoutDays", "30" } } },
            { "cleanupIntervalS", 3600 }, { "fsPath", "" }, { "fsType", "basic" } };
        writing = true;
        return true;
    });
    // A folder that cannot be read is left for the next run, silently.
    if (!done && writing)
        call.env.err(fmt::format("[sync] set versioning failed for {}: {}", folder_id, done.error()));
}

std::expected<std::string, std::string> share_captures_folder(const EngineCall& call)
{
    const auto& env = call.env;
    auto own = sync_device_id(call.rest, call.conn);
    if (!own)
        return std::unexpected(device_id_error(env));
    auto folder = env.primary_save_dir();
    if (!folder)
        return std::unexpected(folder.error());
    std::string location = path_text(*folder);
    if (base::trim_white_space(location).empty())
        return std::unexpected(env.pick("保存先フォルダが未設定です", "No save folder is set"));
    bool marker_made = restore_stfolder_marker(env, *folder);

    // Configurations of earlier releases at this very place hand their
    // devices on and go.
    JsonObject carried = JsonObject::array();
    if (auto listed = call.rest.get(call.conn, "config/folders")) {
        auto folders = parse_reply(*listed);
        if (folders && folders->is_array())
            for (const auto& old : *folders) {
                auto id = old.value("id", JsonObject());
                if (!id.is_string() || !id.get<std::string>().starts_with("ov-") || id == captures_folder_id
                    || !text_equals(old, "path", location))
                    continue;
                if (old.contains("devices") && old["devices"].is_array())
                    carried = old["devices"];
                (void)call.rest.del(call.conn, folder_path_of(id.get<std::string>()));
            }
    }
    auto creation = creation_body(captures_folder_id, captures_label, location,
        carried.empty() ? own_device_list(*own) : carried, false);
    if (auto ensured = ensure_folder(call, captures_folder_id, creation, location); !ensured)
        return std::unexpected(ensured.error());
    set_folder_ignores(call, captures_folder_id);
    set_folder_versioning(call, captures_folder_id);
    if (marker_made)
        call.rest.rescan(call.conn, captures_folder_id);
    return std::string(captures_folder_id);
}

std::expected<std::string, std::string> setup_clipboard_sync_folder(const EngineCall& call)
{
    const auto& env = call.env;
    auto own = sync_device_id(call.rest, call.conn);
    if (!own)
        return std::unexpected(device_id_error(env));
    auto folder = clipboard_sync_dir(env);
    if (!folder)
        return std::unexpected(env.pick("保存先を解決できません", "Could not resolve the save folder"));
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error)
        return std::unexpected(error.message());
    std::string location = path_text(*folder);
    restore_stfolder_marker(env, *folder);
    auto creation = creation_body(clipboard_folder_id, clipboard_label, location, own_device_list(*own), true);
    auto ensured = ensure_folder(call, clipboard_folder_id, creation, location, [](JsonObject& f) {
        auto delay = f.find("fsWatcherDelayS");
        if (delay != f.end() && delay->is_number() && delay->get<double>() == 1.0)
            return false;
        f["fsWatcherEnabled"] = true;
        f["fsWatcherDelayS"] = 1;
        return true;
    });
    if (!ensured)
        return std::unexpected(ensured.error());
    set_folder_ignores(call, clipboard_folder_id);
    set_folder_versioning(call, clipboard_folder_id);
    return std::string(clipboard_folder_id);
}

std::expected<std::string, std::string> setup_meta_folder(const EngineCall& call)
{
    auto own = sync_device_id(call.rest, call.conn);
    if (!own)
        return std::unexpected(std::string("no device id"));
    auto folder = sync_meta_dir(call.env);
    if (!folder)
        return std::unexpected(std::string("no app data dir"));
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error)
        return std::unexpected(error.message());
    std::string location = path_text(*folder);
    restore_stfolder_marker(call.env, *folder);
    auto creation = creation_body(meta_folder_id, meta_label, location, own_device_list(*own), true);
    if (auto ensured = ensure_folder(call, meta_folder_id, creation, location); !ensured)
        return std::unexpected(ensured.error());
    set_folder_ignores(call, meta_folder_id);
    return std::string(meta_folder_id);
}

std::string folder_settings_error(const SyncEnv& env)
{
    return env.pick("フォルダ設定の読み取りに失敗", "Failed to read the folder settings");
}

bool same_device(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool device_list_contains(const JsonObject& devices, std::string_view device_id)
{
    if (!devices.is_array())
        return false;
    for (const auto& device : devices) {
        auto id = device.is_object() ? device.find("deviceID") : device.end();
        if (device.is_object() && id != device.end() && id->is_string() && same_device(id->get<std::string>(), device_id))
            return true;
    }
    return false;
}

std::expected<void, std::string> share_folder_with_device(const EngineCall& call, std::string_view folder_id, std::string_view device_id)
{
    bool malformed = false;
    auto done = read_modify_write(call, folder_id, [&](JsonObject& folder) {
        auto devices = folder.find("devices");
        if (devices == folder.end() || !devices->is_array()) {
            malformed = true;
            return false;
        }
        if (device_list_contains(*devices, device_id))
            return false;
        devices->push_back(JsonObject { { "deviceID", device_id } });
        return true;
    }, true);
    if (done && malformed)
        return std::unexpected(folder_settings_error(call.env));
    return as_change(done);
}

std::expected<void, std::string> unshare_folder_from_device(const EngineCall& call, std::string_view folder_id, std::string_view device_id)
{
    auto done = read_modify_write(call, folder_id, [&](JsonObject& folder) {
        auto devices = folder.find("devices");
        if (devices == folder.end() || !devices->is_array())
            return false;
        JsonObject kept = JsonObject::array();
        for (const auto& device : *devices)
            if (!device_list_contains(JsonObject::array({ device }), device_id))
                kept.push_back(device);
        if (kept.size() == devices->size())
            return false;
        *devices = std::move(kept);
        return true;
    }, true);
    return as_change(done);
}

std::expected<void, std::string> set_folder_paused(const EngineCall& call, std::string_view folder_id, bool paused)
{
    auto done = read_modify_write(call, folder_id, [&](JsonObject& folder) {
        folder["paused"] = paused;
        return true;
    }, true);
    return as_change(done);
}

std::vector<std::string> paused_sync_folders(const EngineCall& call)
{
    std::vector<std::string> paused;
    for (auto id : { captures_folder_id, clipboard_folder_id }) {
        auto reply = call.rest.get(call.conn, folder_path_of(id));
        auto folder = reply ? parse_reply(*reply) : std::nullopt;
        if (folder && folder->is_object() && folder->value("paused", JsonObject()) == true)
            paused.emplace_back(id);
    }
    return paused;
}

std::optional<bool> peer_folder_state(const EngineCall& call, std::string_view folder_id, std::string_view device_id)
{
    auto reply = call.rest.get(call.conn, "db/completion?folder=" + query_value(folder_id) + "&device=" + query_value(device_id));
    auto completion = reply ? parse_reply(*reply) : std::nullopt;
    if (!completion || !completion->is_object())
        return std::nullopt;
    auto state = completion->value("remoteState", JsonObject());
    if (state == "valid")
        return true;
    if (state == "notSharing")
        return false;
    return std::nullopt;
}

namespace {

    // The peers of the engine's device list, this device left out.
    std::vector<std::string> peer_ids(const EngineCall& call)
    {
        std::vector<std::string> peers;
        auto reply = call.rest.get(call.conn, "config/devices");
        auto devices = reply ? parse_reply(*reply) : std::nullopt;
        if (!devices || !devices->is_array())
            return peers;
        auto own = sync_device_id(call.rest, call.conn);
        for (const auto& device : *devices) {
            auto id = device.is_object() ? device.value("deviceID", JsonObject()) : JsonObject();
            if (!id.is_string() || id.get<std::string>().empty() || (own && *own == id.get<std::string>()))
                continue;
            peers.push_back(id.get<std::string>());
        }
        return peers;
    }

}

void sync_clipboard_folder_pass(const EngineCall& call)
{
    if (auto set_up = setup_clipboard_sync_folder(call); !set_up) {
        call.env.err("[sync] clipboard folder setup failed: " + set_up.error());
        return;
    }
    for (const auto& peer : peer_ids(call))
        (void)share_folder_with_device(call, clipboard_folder_id, peer);
}

bool sync_meta_folder_cycle(const EngineCall& call)
{
    if (auto set_up = setup_meta_folder(call); !set_up) {
        call.env.err("[sync] meta folder setup failed: " + set_up.error());
        return false;
    }
    // Without the engine's word on a peer (engines before 1.20 do not say),
    // the clipboard folder's own device list decides: a peer this device
    // shares the clipboard folder with gets the intents too.
    auto clipboard = call.rest.get(call.conn, folder_path_of(clipboard_folder_id));
    auto clipboard_folder = clipboard ? parse_reply(*clipboard) : std::nullopt;
    JsonObject shared_clipboard = clipboard_folder && clipboard_folder->is_object()
        ? clipboard_folder->value("devices", JsonObject::array())
        : JsonObject::array();
    for (const auto& peer : peer_ids(call)) {
        auto state = peer_folder_state(call, clipboard_folder_id, peer);
        bool shares = state ? *state : device_list_contains(shared_clipboard, peer);
        if (shares)
            (void)share_folder_with_device(call, meta_folder_id, peer);
        else
            (void)unshare_folder_from_device(call, meta_folder_id, peer);
    }
    return true;
}

void remove_old_intent_folder(const SyncEnv& env, std::atomic<bool>& done)
{
    if (done.exchange(true))
        return;
    auto folder = env.primary_save_dir();
    if (!folder)
        return;
    auto old = *folder / ".orvane-intent";
    struct stat info {};
    if (::lstat(old.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    std::error_code error;
    fs::remove_all(old, error);
    if (!error)
        env.log("[sync] removed old intent folder from the captures folder (L531)");
}

}
