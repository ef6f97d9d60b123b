#include "library/library.h"

#include "base/logs.h"
#include "platform/process.h"

#include <chrono>

namespace orvane::library {

namespace fs = std::filesystem;

namespace {

    std::optional<fs::path> local_data_of(const platform::Folders* folders)
    {
        if (!folders)
            return std::nullopt;
        auto local = folders->local_data();
        return local ? std::optional<fs::path>(*local) : std::nullopt;
    }

}

// The members in the order they are torn down (last first); every callback
// a member hands to a job reaches the core, never the library, which may be
// gone by the time the job runs.
struct Library::Core {
    explicit Core(LibraryServices services_given)
        : services(std::move(services_given))
        , local_data(local_data_of(services.folders))
        , board(local_data)
        , thumbnails(ThumbnailServices {
              .local_data = local_data,
              .codec = services.codec,
              .video = services.video,
              .board = &board,
              .language = &services.language(),
              .spawn = [this](std::function<void()> job) { jobs.start_unnamed(std::move(job)); },
          })
        , index(*services.recognizer)
        , index_pool(index, jobs)
        , watcher(
              WatcherHooks {
                  .folder = [this] { return save_dir(); },
                  .settled =
                      [this] {
                          bump_rev();
                          backfill();
                      },
              },
              jobs)
        , drag_icons(
              [folders = services.folders]() -> std::expected<fs::path, std::string> {
                  if (!folders)
                      return std::unexpected(std::string("no temporary folder"));
                  return folders->temporary();
              },
              std::string(drag_icon_folder_prefix), platform::current_process_id())
    {
    }

    std::expected<fs::path, std::string> save_dir() const
    {
        return settings::active_save_dir(services.save_fields(), *services.folders);
    }

    void bump_rev() const
    {
        if (services.bump_rev)
            services.bump_rev();
    }

    void backfill()
    {
        auto folder = save_dir();
        if (!folder)
            return;
        auto through_pool = [this](std::vector<std::string> paths) { index_pool.run(std::move(paths)); };
        // A backfill the exit cut short tells no one: the pages are going.
        if (index.backfill(*folder, through_pool) > 0 && jobs.sleeper()(std::chrono::milliseconds(0)))
            bump_rev();
    }

    LibraryServices services;
    std::optional<fs::path> local_data;
    base::TaskGroup jobs;
    Board board;
    Thumbnails thumbnails;
    CaptureIndex index;
    IndexPool index_pool;
    LibraryWatcher watcher;
    base::ProcessFolder drag_icons;
};

Library::Library(LibraryServices services, std::chrono::milliseconds jobs_wait)
    : m_core(std::make_shared<Core>(std::move(services)))
    , m_jobs_wait(jobs_wait)
{
}

Library::~Library()
{
    auto& jobs = m_core->jobs;
    jobs.stop();
    if (!jobs.wait_idle_or_leave(m_jobs_wait, std::move(m_core)))
        base::stderr_line("[library] a job still runs at the end; what it uses goes when it ends");
}

std::expected<fs::path, std::string> Library::save_dir() const { return m_core->save_dir(); }

const base::UiLanguageFlag& Library::language() const { return m_core->services.language(); }

void Library::bump_rev() const { m_core->bump_rev(); }

const platform::ImageCodec& Library::codec() const { return *m_core->services.codec; }

void Library::emit(std::string_view event, std::string payload_json) const
{
    if (m_core->services.emit)
        m_core->services.emit(event, std::move(payload_json));
}

const platform::Folders& Library::folders() const { return *m_core->services.folders; }

const std::optional<fs::path>& Library::local_data() const { return m_core->local_data; }

Board& Library::board() { return m_core->board; }

Thumbnails& Library::thumbnails() { return m_core->thumbnails; }

CaptureIndex& Library::index() { return m_core->index; }

LibraryWatcher& Library::watcher() { return m_core->watcher; }

base::TaskGroup& Library::jobs() { return m_core->jobs; }

base::ProcessFolder& Library::drag_icons() { return m_core->drag_icons; }

void Library::spawn_index_file(std::string path) { m_core->index_pool.add(std::move(path)); }

void Library::index_forget_path(const std::string& path) { m_core->index.forget(path); }

std::expected<void, std::string> Library::open_index()
{
    if (!m_core->local_data) {
        auto local = m_core->services.folders->local_data();
        return std::unexpected("app local data dir: " + (local ? std::string("unavailable") : local.error()));
    }
    return m_core->index.open(*m_core->local_data);
}

void Library::backfill() { m_core->backfill(); }

bool Library::admits(const fs::path& path) const
{
    if (!path.is_absolute())
        return false;
    auto fields = m_core->services.save_fields();
    std::vector<fs::path> roots;
    if (auto active = settings::active_save_dir(fields, *m_core->services.folders))
        roots.push_back(*active);
    for (const auto& folder : { fields.save_dir, fields.save_dir_2, fields.save_dir_3 })
        if (folder && !folder->empty())
            roots.push_back(*folder);
    for (const auto& root : roots)
        if (!settings::is_system_folder(root) && settings::lies_within(path, root))
            return true;
    return m_core->board.holds(settings::path_text(path));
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
