#include "platform/accessibility.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

#include <unistd.h>

namespace orvane::platform {

namespace {

    // libatspi keeps one connection and one cache per process and is not
    // safe to enter from two threads at once: every call runs on one thread
    // (on_atspi_thread) and holds the lock.
    // Its connection stays on the default main context: the same connection
    // serves this program's own accessible windows to the web process, and
    // moved to a context only lookups run, it left the web process waiting
    // on us until it crashed.
    struct Service {
        std::mutex mutex;
        bool ready = false;
        std::string failure;

        // Under the lock.
        bool ensure()
        {
            if (ready)
                return true;
            int started = atspi_init();
            // 1: somebody in this process started it already.
            if (started != 0 && started != 1) {
                failure = "the accessibility bus cannot be reached";
                return false;
            }
            // A program that hangs must not hold the overlay's lookups for
            // libatspi's default of 25 s; a starting one gets a little longer.
            atspi_set_timeout(1500, 3000);
            ready = true;
            return true;
        }
    };

    // libatspi belongs to the thread that runs the default main context:
    // it forgets a program that quit from an idle there, clearing the
    // program's elements, and a call on another thread that was waiting for
    // that program's answer then reads the cleared pointer and crashes the
    // process. So each call runs on that thread, between its other work;
    // while no loop runs the context (a tool or a test), the caller takes the
    // context for the call. The wait for the loop is bounded, so a loop that
    // has stopped costs `fallback`; an answer that comes later dies with the
    // call on that thread.
    constexpr std::chrono::seconds atspi_thread_bound { 5 };

    template<class Result>
    Result on_atspi_thread(std::function<Result()> call, Result fallback)
    {
        GMainContext* context = g_main_context_default();
        if (g_main_context_is_owner(context))
            return call();
        if (g_main_context_acquire(context)) {
            Result result = call();
            g_main_context_release(context);
            return result;
        }
        struct Pending {
            std::function<Result()> call;
            std::promise<Result> done;
        };
        auto* pending = new Pending { std::move(call), {} };
        auto answer = pending->done.get_future();
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Pending*>(data);
                p->done.set_value(p->call());
                return G_SOURCE_REMOVE;
            },
            pending, [](gpointer data) { delete static_cast<Pending*>(data); });
        if (answer.wait_for(atspi_thread_bound) != std::future_status::ready)
            return fallback;
        return answer.get();
    }

    std::shared_ptr<Service> process_service()
    {
        static auto* service = new std::shared_ptr<Service>(std::make_shared<Service>());
        return *service;
    }

    std::int64_t overlap_area(const ScreenEdges& a, const ScreenEdges& b)
    {
        std::int64_t w = std::int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
        std::int64_t h = std::int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
        return w > 0 && h > 0 ? w * h : 0;
    }

    void drop(GError*& error)
    {
        if (error)
            g_error_free(error);
        error = nullptr;
    }

    // Under the service's lock.
    std::optional<ScreenEdges> bounds_of(AtspiAccessible* object)
    {
        AtspiComponent* component = atspi_accessible_get_component_iface(object);
        if (!component)
            return std::nullopt;
        GError* error = nullptr;
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        drop(error);
        if (!rect)
            return std::nullopt;
        ScreenEdges edges { rect->x, rect->y, rect->x + rect->width, rect->y + rect->height };
        g_free(rect);
        return edges;
    }

    bool showing(AtspiAccessible* object)
    {
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        if (!states)
            return false;
        bool shown = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
        return shown;
    }

    class AtspiElement final : public AccessibleElement {
    public:
        AtspiElement(std::shared_ptr<Service> service, AtspiAccessible* object)
            : m_service(std::move(service))
            , m_object(object)
        {
        }
        ~AtspiElement() override
        {
            // Nothing needs the release done: it is handed to libatspi's
            // thread (run at once when this is that thread, or the context
            // is free) and the caller goes on, so a worker that drops a
            // page of children waits for no round trip per child.
            g_main_context_invoke_full(
                g_main_context_default(), G_PRIORITY_DEFAULT,
                [](gpointer object) -> gboolean {
                    g_object_unref(object);
                    return G_SOURCE_REMOVE;
                },
                m_object, nullptr);
        }

        std::vector<std::unique_ptr<AccessibleElement>> children(ElementView view, std::size_t limit) override
        {
            using Found = std::vector<std::unique_ptr<AccessibleElement>>;
            return on_atspi_thread<Found>([service = m_service, object = m_object, view, limit] {
                std::lock_guard lock(service->mutex);
                Found found;
                collect_children(service, object, view, limit, found);
                return found;
            }, Found {});
        }

        std::optional<ScreenEdges> bounds() override
        {
            return on_atspi_thread<std::optional<ScreenEdges>>([service = m_service, object = m_object] {
                std::lock_guard lock(service->mutex);
                return bounds_of(object);
            }, std::nullopt);
        }

        ElementRole role() override
        {
            return on_atspi_thread<ElementRole>([service = m_service, object = m_object] {
                std::lock_guard lock(service->mutex);
                GError* error = nullptr;
                AtspiRole role = atspi_accessible_get_role(object, &error);
                drop(error);
                return role == ATSPI_ROLE_DOCUMENT_WEB ? ElementRole::web_document : ElementRole::other;
            }, ElementRole::other);
        }

    private:
        // Under the service's lock, on libatspi's thread.
        static void collect_children(const std::shared_ptr<Service>& service, AtspiAccessible* object,
            ElementView view, std::size_t limit, std::vector<std::unique_ptr<AccessibleElement>>& found)
        {
            GError* error = nullptr;
            int count = atspi_accessible_get_child_count(object, &error);
            drop(error);
            for (int i = 0; i < count && found.size() < limit; ++i) {
                AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
                drop(error);
                if (!child)
                    continue;
                if (view == ElementView::shown && !showing(child)) {
                    g_object_unref(child);
                    continue;
                }
                found.push_back(std::make_unique<AtspiElement>(service, child));
            }
        }

        std::shared_ptr<Service> m_service;
        AtspiAccessible* m_object;
    };

    pid_t parent_of(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return 0;
        // The command name can hold spaces and brackets: the fields after
        // it start at the last ')'.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        return parent;
    }

    // This program or one it started (its web processes, directly or under
    // a sandbox launcher): the element under the pointer is never ours, and
    // walking our own pages' trees while they load has crashed their web
    // process.
    bool is_own_process(pid_t pid)
    {
        pid_t self = ::getpid();
        for (int depth = 0; pid > 1 && depth < 4; ++depth, pid = parent_of(pid))
            if (pid == self)
                return true;
        return false;
    }

    class AtspiAccessibility final : public Accessibility {
    public:
        std::expected<std::unique_ptr<AccessibleElement>, std::string> window_root(const TopWindow& window) override
        {
            using Root = std::expected<std::unique_ptr<AccessibleElement>, std::string>;
            return on_atspi_thread<Root>([service = m_service, window] { return find_root(service, window); },
                std::unexpected(std::string("the accessibility service did not answer")));
        }

    private:
        // On libatspi's thread.
        static std::expected<std::unique_ptr<AccessibleElement>, std::string> find_root(
            const std::shared_ptr<Service>& service, const TopWindow& window)
        {
            std::lock_guard lock(service->mutex);
            if (!service->ensure())
                return std::unexpected(service->failure);
            AtspiAccessible* desktop = atspi_get_desktop(0);
            if (!desktop)
                return std::unexpected("the accessibility service lists no desktop");
            GError* error = nullptr;
            int programs = atspi_accessible_get_child_count(desktop, &error);
            drop(error);
            AtspiAccessible* best = nullptr;
            std::int64_t best_overlap = 0;
            for (int i = 0; i < programs; ++i) {
                AtspiAccessible* program = atspi_accessible_get_child_at_index(desktop, i, &error);
                drop(error);
                if (!program)
                    continue;
                guint pid = atspi_accessible_get_process_id(program, &error);
                drop(error);
                bool candidate = window.process_id == 0 ? !is_own_process(static_cast<pid_t>(pid))
                                                        : pid == window.process_id;
                if (candidate)
                    consider_frames(program, window, best, best_overlap);
                g_object_unref(program);
            }
            g_object_unref(desktop);
            if (!best)
                return std::unexpected("the window's program exposes no accessible window there");
            return std::make_unique<AtspiElement>(service, best);
        }

        // Keeps in `best` the program's top-level element that covers most of
        // the window's own area.
        static void consider_frames(AtspiAccessible* program, const TopWindow& window, AtspiAccessible*& best,
            std::int64_t& best_overlap)
        {
            GError* error = nullptr;
            int frames = atspi_accessible_get_child_count(program, &error);
            drop(error);
            for (int j = 0; j < frames; ++j) {
                AtspiAccessible* frame = atspi_accessible_get_child_at_index(program, j, &error);
                drop(error);
                if (!frame)
                    continue;
                auto bounds = bounds_of(frame);
                auto overlap = bounds ? overlap_area(*bounds, window.client) : 0;
                if (overlap > best_overlap) {
                    if (best)
                        g_object_unref(best);
                    best = frame;
                    best_overlap = overlap;
                } else {
                    g_object_unref(frame);
                }
            }
        }

        std::shared_ptr<Service> m_service = process_service();
    };

}

std::unique_ptr<Accessibility> make_linux_accessibility()
{
    return std::make_unique<AtspiAccessibility>();
}

}
