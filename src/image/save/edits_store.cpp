#include "image/save/edits_store.h"

#include "base/siphash.h"
#include "base/text_helpers.h"
#include "image/save/file_writes.h"
#include "pixels/base64.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::image::save {

namespace {

    std::expected<std::string, std::string> read_whole(const fs::path& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(os_error_text(errno));
        std::string bytes;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                int code = errno;
                ::close(fd);
                return std::unexpected(os_error_text(code));
            }
            if (n == 0)
                break;
            bytes.append(buffer, std::size_t(n));
        }
        ::close(fd);
        return bytes;
    }

    std::optional<std::string> read_signature(const fs::path& path)
    {
        auto text = read_whole(path);
        if (!text || !base::is_valid_utf8(*text))
            return std::nullopt;
        return *text;
    }

    bool exists_at(const fs::path& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }

    // A file written whole aside ("<target>.tmp", owner-only, never through a
    // link) and renamed into place by commit(); dropped unless committed.
    class StagedFile {
    public:
        StagedFile(fs::path target)
            : m_target(std::move(target))
            , m_temporary(m_target.native() + ".tmp")
        {
        }
        ~StagedFile()
        {
            if (!m_committed)
                ::unlink(m_temporary.c_str());
        }
        StagedFile(const StagedFile&) = delete;
        StagedFile& operator=(const StagedFile&) = delete;

        std::expected<void, std::string> write(std::string_view bytes)
        {
            int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                return std::unexpected(os_error_text(errno));
            for (std::size_t done = 0; done < bytes.size();) {
                ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    int code = n < 0 ? errno : EIO;
                    ::close(fd);
                    return std::unexpected(os_error_text(code));
                }
                done += std::size_t(n);
            }
            if (::fsync(fd) != 0) {
                int code = errno;
                ::close(fd);
                return std::unexpected(os_error_text(code));
            }
            if (::close(fd) != 0)
                return std::unexpected(os_error_text(errno));
            return {};
        }

        std::expected<void, std::string> commit()
        {
            if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
                return std::unexpected(os_error_text(errno));
            m_committed = true;
            return {};
        }

    private:
        fs::path m_target;
        fs::path m_temporary;
        bool m_committed = false;
    };

    std::expected<void, std::string> write_whole(const fs::path& target, std::string_view bytes)
    {
        StagedFile staged(target);
        if (auto written = staged.write(bytes); !written)
            return written;
        return staged.commit();
    }

    std::string data_url_of(std::string_view png) { return pixels::data_url("image/png", png); }

    struct Names {
        fs::path orig_png, orig_sig, png, json, sig;
    };

    Names names_of(const fs::path& folder, const std::string& key)
    {
        return { folder / (key + ".orig.png"), folder / (key + ".orig.sig"), folder / (key + ".png"),
            folder / (key + ".json"), folder / (key + ".sig") };
    }

}

std::string edit_key(std::string_view path_text)
{
    std::string bytes(path_text);
    bytes += '\xff';
    return fmt::format("{:016x}", base::siphash13(bytes));
}

std::optional<std::string> file_signature(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0)
        return std::nullopt;
    std::uint64_t ms = std::uint64_t(info.st_mtim.tv_sec) * 1000 + std::uint64_t(info.st_mtim.tv_nsec) / 1'000'000;
    return fmt::format("{}:{}", ms, std::uint64_t(info.st_size));
}

std::string signature_note(const std::optional<std::string>& signature)
{
    if (!signature)
        return "None";
    std::string out = "Some(\"";
    for (unsigned char c : *signature) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else {
            out += char(c);
        }
    }
    return out + "\")";
}

std::expected<std::string, std::string> image_payload_bytes(std::string_view text)
{
    if (auto comma = text.find(','); comma != std::string_view::npos) {
        text.remove_prefix(comma + 1);
        if (auto second = text.find(','); second != std::string_view::npos)
            text = text.substr(0, second);
    }
    auto decoded = pixels::decode_base64(base::trim_white_space(text));
    if (!decoded)
        return std::unexpected("base64 decode: " + decoded.error());
    return std::string(decoded->begin(), decoded->end());
}

EditsStore::EditsStore(
    std::function<std::expected<fs::path, std::string>()> edits_dir, std::function<void(std::string_view)> log)
    : m_edits_dir(std::move(edits_dir))
    , m_log(std::move(log))
{
}

std::expected<EditsStore::Place, std::string> EditsStore::place_of(const std::string& image_path)
{
    auto folder = m_edits_dir();
    if (!folder)
        return std::unexpected(folder.error());
    if (auto created = ensure_folder(*folder); !created)
        return std::unexpected(created.error());
    std::string key = edit_key(image_path);
    std::lock_guard lock(m_mutex);
    auto& slot = m_key_locks[key];
    if (!slot)
        slot = std::make_shared<std::mutex>();
    return Place { *folder, key, slot };
}

bool EditsStore::held(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    return m_held.contains(key);
}

void EditsStore::hold(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_held.insert(key);
}

std::expected<std::optional<std::string>, std::string> EditsStore::get_original(const std::string& image_path)
{
    auto place = place_of(image_path);
    if (!place)
        return std::unexpected(place.error());
    std::lock_guard lock(*place->lock);
    Names names = names_of(place->folder, place->key);
    if (!exists_at(names.orig_png)) {
        m_log(fmt::format("[orig-backup] NONE key={} path={}", place->key, image_path));
        return std::optional<std::string>();
    }
    auto stored = read_signature(names.orig_sig);
    auto current = file_signature(image_path);
    if (stored != current && !held(place->key)) {
        m_log(fmt::format("[orig-backup] MISMATCH key={} saved={} now={} path={}", place->key, signature_note(stored),
            signature_note(current), image_path));
        return std::optional<std::string>();
    }
    auto png = read_whole(names.orig_png);
    if (!png)
        return std::unexpected(png.error());
    return std::optional<std::string>(data_url_of(*png));
}

std::expected<void, std::string> EditsStore::ensure_original_backup(
    const std::string& image_path, std::string_view original_png)
{
    auto place = place_of(image_path);
    if (!place)
        return std::unexpected(place.error());
    std::lock_guard lock(*place->lock);
    Names names = names_of(place->folder, place->key);
    auto current = file_signature(image_path);
    if (!exists_at(names.orig_png)) {
        auto bytes = image_payload_bytes(original_png);
        if (!bytes)
            return std::unexpected(bytes.error());
        // The signature goes first: a backup never exists without the
        // signature of the file it was taken for.
        if (current) {
            if (auto written = write_whole(names.orig_sig, *current); !written)
                return std::unexpected(written.error());
        }
        return write_whole(names.orig_png, *bytes);
    }
    if (!current)
        return {};
    if (auto written = write_whole(names.orig_sig, *current); !written) {
        // The stored signature is now stale through our own failure: keep
        // the backup offered rather than let the next open drop it.
        hold(place->key);
        m_log(fmt::format("[orig-backup] HOLD key={} signature not renewed: {} path={}", place->key, written.error(), image_path));
        return std::unexpected("original backup signature: " + written.error());
    }
    return {};
}

std::expected<void, std::string> EditsStore::validate_original_backup(const std::string& image_path)
{
    auto place = place_of(image_path);
    if (!place)
        return std::unexpected(place.error());
    std::lock_guard lock(*place->lock);
    Names names = names_of(place->folder, place->key);
    if (!exists_at(names.orig_png))
        return {};
    auto stored = read_signature(names.orig_sig);
    auto current = file_signature(image_path);
    if (stored == current)
        return {};
    if (held(place->key)) {
        m_log(fmt::format("[orig-backup] KEEP key={} saved={} now={} path={} (own signature write failed)", place->key,
            signature_note(stored), signature_note(current), image_path));
        return {};
    }
    m_log(fmt::format("[orig-backup] DROP key={} saved={} now={} path={}", place->key, signature_note(stored),
        signature_note(current), image_path));
    std::error_code ignored;
    fs::remove(names.orig_png, ignored);
    fs::remove(names.orig_sig, ignored);
    return {};
}

std::expected<std::optional<EditProjectFiles>, std::string> EditsStore::load_edit_project(const std::string& image_path)
{
    auto place = place_of(image_path);
    if (!place)
        return std::unexpected(place.error());
    std::lock_guard lock(*place->lock);
    Names names = names_of(place->folder, place->key);
    if (!exists_at(names.png) || !exists_at(names.json))
        return std::optional<EditProjectFiles>();
    if (read_signature(names.sig) != file_signature(image_path))
        return std::optional<EditProjectFiles>();
    auto png = read_whole(names.png);
    if (!png)
        return std::unexpected(png.error());
    auto project = read_whole(names.json);
    if (!project)
        return std::unexpected(project.error());
    if (!base::is_valid_utf8(*project))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::optional<EditProjectFiles>(EditProjectFiles { data_url_of(*png), std::move(*project) });
}

std::expected<void, std::string> EditsStore::save_edit_project(
    const std::string& image_path, std::string_view base_png, std::string_view project)
{
    auto bytes = image_payload_bytes(base_png);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto place = place_of(image_path);
    if (!place)
        return std::unexpected(place.error());
    std::lock_guard lock(*place->lock);
    Names names = names_of(place->folder, place->key);
    // Both halves are written whole before either replaces its old file, so
    // a failure leaves the previous project as it was.
    StagedFile png(names.png), json(names.json);
    if (auto written = png.write(*bytes); !written)
        return written;
    if (auto written = json.write(project); !written)
        return written;
    // The old base stays reachable until the new document is in place, so a
    // failed second rename puts the first back.
    fs::path previous = names.png.native() + ".prev";
    ::unlink(previous.c_str());
    const bool kept = ::link(names.png.c_str(), previous.c_str()) == 0;
    if (auto committed = png.commit(); !committed) {
        ::unlink(previous.c_str());
        return committed;
    }
    if (auto committed = json.commit(); !committed) {
        if (kept)
            ::rename(previous.c_str(), names.png.c_str());
        else
            ::unlink(names.png.c_str());
        return committed;
    }
    ::unlink(previous.c_str());
    if (auto current = file_signature(image_path)) {
        if (auto written = write_whole(names.sig, *current); !written)
            return std::unexpected("edit project signature: " + written.error());
    }
    return {};
}

std::expected<void, std::string> EditsStore::delete_edit_project(const std::string& image_path)
{
    auto place = place_of(image_path);
    if (!place)
        return std::unexpected(place.error());
    std::lock_guard lock(*place->lock);
    Names names = names_of(place->folder, place->key);
    std::error_code ignored;
    fs::remove(names.png, ignored);
    fs::remove(names.json, ignored);
    fs::remove(names.sig, ignored);
    return {};
}

void EditsStore::follow_own_write(const std::string& image_path, const std::optional<std::string>& before)
{
    if (!before)
        return;
    auto place = place_of(image_path);
    if (!place)
        return;
    std::lock_guard lock(*place->lock);
    Names names = names_of(place->folder, place->key);
    if (!exists_at(names.orig_png) || read_signature(names.orig_sig) != before)
        return;
    if (auto current = file_signature(image_path)) {
        if (!write_whole(names.orig_sig, *current))
            hold(place->key);
    }
}

}
