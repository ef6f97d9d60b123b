#include "platform/recycle_bin.h"

#include "platform/file_ops.h"

#include <gio/gio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

    // A trash folder (holding files/ and info/) and the folder relative
    // Path= values start from.
    struct TrashDir {
        fs::path root;
        fs::path top;
    };

    fs::path mount_top(const fs::path& path)
    {
        struct stat info {};
        fs::path at = fs::absolute(path).parent_path();
        if (::stat(at.c_str(), &info) != 0)
            return "/";
        dev_t device = info.st_dev;
        while (at.has_parent_path() && at != at.root_path()) {
            struct stat up {};
            if (::stat(at.parent_path().c_str(), &up) != 0 || up.st_dev != device)
                break;
            at = at.parent_path();
        }
        return at;
    }

    std::vector<TrashDir> trash_dirs(const std::vector<fs::path>& near)
    {
        std::vector<TrashDir> dirs;
        dirs.push_back({ fs::path(g_get_user_data_dir()) / "Trash", "/" });
        std::set<fs::path> tops;
        for (const auto& path : near)
            tops.insert(mount_top(path));
        auto uid = std::to_string(::getuid());
        for (const auto& top : tops) {
            dirs.push_back({ top / ".Trash" / uid, top });
            dirs.push_back({ top / (".Trash-" + uid), top });
        }
        return dirs;
    }

    std::string percent_decode(std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                auto hex = std::string(text.substr(i + 1, 2));
                char* end = nullptr;
                long value = std::strtol(hex.c_str(), &end, 16);
                if (end == hex.c_str() + 2) {
                    out.push_back(static_cast<char>(value));
                    i += 2;
                    continue;
                }
            }
            out.push_back(text[i]);
        }
        return out;
    }

    std::int64_t parse_date(const std::string& text)
    {
        std::tm parts {};
        if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts))
            return 0;
        parts.tm_isdst = -1;
        return std::int64_t(std::mktime(&parts));
    }

    std::optional<TrashItem> read_info(const fs::path& info, const TrashDir& dir)
    {
        std::ifstream in(info);
        if (!in)
            return std::nullopt;
        TrashItem item;
        item.id = info.string();
        std::string line;
        bool have_path = false;
        while (std::getline(in, line)) {
            if (line.starts_with("Path=")) {
                fs::path original = percent_decode(line.substr(5));
                item.original = original.is_absolute() ? original : dir.top / original;
                have_path = true;
            } else if (line.starts_with("DeletionDate=")) {
                item.deleted_at = parse_date(line.substr(13));
            }
        }
        if (!have_path)
            return std::nullopt;
        return item;
    }

    std::vector<TrashItem> items_of(const std::vector<TrashDir>& dirs)
    {
        std::vector<TrashItem> items;
        for (const auto& dir : dirs) {
            std::error_code ec;
            fs::directory_iterator it(dir.root / "info", ec);
            if (ec)
                continue;
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec)
                    break;
                if (it->path().extension() != ".trashinfo")
                    continue;
                if (auto item = read_info(it->path(), dir))
                    items.push_back(std::move(*item));
            }
        }
        return items;
    }

    // The file the item's info file describes.
    fs::path stored_file(const TrashItem& item)
    {
        fs::path info = item.id;
        return info.parent_path().parent_path() / "files" / info.stem();
    }

    class LinuxRecycleBin final : public RecycleBin {
    public:
        std::expected<TrashItem, std::string> trash(const fs::path& path) override
        {
            auto absolute = fs::absolute(path);
            auto dirs = trash_dirs({ absolute });
            std::set<std::string> before;
            for (const auto& item : items_of(dirs))
                before.insert(item.id);
            GFile* file = g_file_new_for_path(absolute.c_str());
            GError* error = nullptr;
            gboolean ok = g_file_trash(file, nullptr, &error);
            g_object_unref(file);
            if (!ok) {
                std::string text = "trash: ";
                text += error ? error->message : "failed";
                if (error)
                    g_error_free(error);
                return std::unexpected(text);
            }
            // The item is the one info file that is new and names this path.
            for (auto& item : items_of(dirs))
                if (!before.contains(item.id) && item.original == absolute)
                    return item;
            return std::unexpected(std::string("trash: the trashed item could not be found"));
        }

        std::expected<std::vector<TrashItem>, std::string> list() override
        {
            return items_of(trash_dirs({}));
        }

        std::expected<void, std::string> restore(const TrashItem& item) override
        {
            auto stored = stored_file(item);
            std::error_code ec;
            fs::create_directories(item.original.parent_path(), ec);
            auto moved = rename_no_replace(stored, item.original);
            if (!moved && moved.error().kind == FileError::Kind::cross_device) {
                moved = copy_file_new(stored, item.original);
                if (moved)
                    fs::remove(stored, ec);
            }
            if (!moved)
                return std::unexpected("restore " + item.original.string() + ": " + moved.error().text);
            fs::remove(fs::path(item.id), ec);
            return {};
        }
    };

}

std::unique_ptr<RecycleBin> make_linux_recycle_bin() { return std::make_unique<LinuxRecycleBin>(); }

}
