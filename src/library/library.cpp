#include "library/library.h"

#include "platform/process.h"

#include <chrono>

namespace orvane::library {

namespace {

    std::optional<fs::path> local_data_of(const platform::Folders* folders)
    {
        if (!folders)
            return std::nullopt;
        auto local = folders->local_data();
        return local ? std::optional<fs::path>(*local) : std::nullopt;
    }

}

Library::Library(LibraryServices services)
    : m_services(std::move(services))
    , m_local_data(local_data_of(m_services.folders))
    , m_board(m_local_data)
    , m_thumbnails(ThumbnailServices {
          .local_data = m_local_data,
          .codec = m_services.codec,
          .video = m_services.video,
          .board = &m_board,
          .spawn = [this](std::function<void()> job) { m_jobs.start_unnamed(std::move(job)); },
      })
    , m_index(*m_services.recognizer)
    , m_index_pool(m_index, m_jobs)
    , m_watcher(
          WatcherHooks {
              .folder = [this] { return save_dir(); },
              .settled =
                  [this] {
                      bump_rev();
                      backfill();
                  },
          },
          m_jobs)
    , m_drag_icons(
          [folders = m_services.folders]() -> std::expected<fs::path, std::string> {
              if (!folders)
                  return std::unexpected(std::string("no temporary folder"));
              return folders->temporary();
          },
          std::string(drag_icon_folder_prefix), platform::current_process_id())
{
}

Library::~Library()
{
    m_jobs.stop();
    m_jobs.wait_idle(std::chrono::seconds(10));
}

std::expected<fs::path, std::string> Library::save_dir() const
{
    return active_save_dir(m_services.save_fields(), *m_services.folders);
}

void Library::bump_rev() const
{
    if (m_services.bump_rev)
        m_services.bump_rev();
}

void Library::spawn_index_file(std::string path)
{
    m_index_pool.add(std::move(path));
}

std::expected<void, std::string> Library::open_index()
{
    if (!m_local_data) {
        auto local = m_services.folders->local_data();
        return std::unexpected("app local data dir: " + (local ? std::string("unavailable") : local.error()));
    }
    return m_index.open(*m_local_data);
}

void Library::backfill()
{
    auto folder = save_dir();
    if (!folder)
        return;
    auto through_pool = [this](std::vector<std::string> paths) { m_index_pool.run(std::move(paths)); };
    if (m_index.backfill(*folder, through_pool) > 0)
        bump_rev();
}

bool Library::admits(const fs::path& path) const
{
    if (!path.is_absolute())
        return false;
    auto fields = m_services.save_fields();
    std::vector<fs::path> roots;
    if (auto active = active_save_dir(fields, *m_services.folders))
        roots.push_back(*active);
    for (const auto& folder : { fields.save_dir, fields.save_dir_2, fields.save_dir_3 })
        if (folder && !folder->empty())
            roots.push_back(*folder);
    for (const auto& root : roots)
        if (!is_system_folder(root) && lies_within(path, root))
            return true;
    return m_board.holds(path_text(path));
}

std::string Library::outside_text(const std::string& path) const
{
    return std::string(language().pick("ライブラリの外のファイルは扱えません: ", "The file is outside the library: ")) + path;
}

std::expected<void, std::string> Library::admit(std::span<const std::string> paths, HandOver hand_over) const
{
    for (const auto& path : paths) {
        if (admits(path) || (hand_over.handed && hand_over.handed->covers(hand_over.tokens, path)))
            continue;
        return std::unexpected(outside_text(path));
    }
    return {};
}

}
