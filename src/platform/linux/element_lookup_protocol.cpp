#include "platform/linux/element_lookup_protocol.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace orvane::platform::element_lookups {

namespace {

    template<class... Ts> struct Overloaded : Ts... {
        using Ts::operator()...;
    };

    std::string edges_text(const ScreenEdges& edges)
    {
        return std::to_string(edges.left) + ' ' + std::to_string(edges.top) + ' '
            + std::to_string(edges.right) + ' ' + std::to_string(edges.bottom);
    }

    // The shortest text that reads back as the same double.
    std::string number_text(double value)
    {
        char buffer[64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return error == std::errc() ? std::string(buffer, end) : std::string("nan");
    }

    std::string ids_text(const std::vector<ElementId>& ids)
    {
        std::string text;
        for (auto id : ids)
            text += ' ' + std::to_string(id);
        return text;
    }

    // The fields of a line, split at single spaces; the first is the word.
    class Fields {
    public:
        explicit Fields(std::string_view line)
            : m_rest(line)
        {
        }

        std::string_view next()
        {
            auto space = m_rest.find(' ');
            auto field = m_rest.substr(0, space);
            m_rest = space == std::string_view::npos ? std::string_view {} : m_rest.substr(space + 1);
            m_had_separator = space != std::string_view::npos;
            return field;
        }
        // What follows the fields read so far, as it stands.
        std::string_view rest() const { return m_rest; }
        bool done() const { return m_rest.empty() && !m_had_separator; }

        template<class Number> std::expected<Number, std::string> number(std::string_view what)
        {
            if (done())
                return std::unexpected("no " + std::string(what));
            auto field = next();
            Number value {};
            auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (field.empty() || error != std::errc() || end != field.data() + field.size())
                return std::unexpected("bad " + std::string(what) + " \"" + std::string(field) + "\"");
            return value;
        }

        std::expected<ScreenEdges, std::string> edges()
        {
            auto left = number<std::int32_t>("left edge");
            auto top = left ? number<std::int32_t>("top edge") : std::unexpected(left.error());
            auto right = top ? number<std::int32_t>("right edge") : std::unexpected(top.error());
            auto bottom = right ? number<std::int32_t>("bottom edge") : std::unexpected(right.error());
            if (!bottom)
                return std::unexpected(bottom.error());
            return ScreenEdges { *left, *top, *right, *bottom };
        }

        std::expected<std::vector<ElementId>, std::string> ids()
        {
            std::vector<ElementId> found;
            while (!done()) {
                auto id = number<ElementId>("element");
                if (!id)
                    return std::unexpected(id.error());
                found.push_back(*id);
            }
            return found;
        }

    private:
        std::string_view m_rest;
        bool m_had_separator = false;
    };

    // The decoded value when the line has nothing after its fields.
    template<class T>
    std::expected<T, std::string> complete(Fields& fields, std::expected<T, std::string> value)
    {
        if (value && !fields.done())
            return std::unexpected("more than expected: \"" + std::string(fields.rest()) + "\"");
        return value;
    }

    // `make` of the decoded value, or the reason it could not be decoded.
    template<class Variant, class T, class Make>
    std::expected<Variant, std::string> made(std::expected<T, std::string> value, Make make)
    {
        if (!value)
            return std::unexpected(value.error());
        return Variant(make(std::move(*value)));
    }

    std::expected<Request, std::string> decode_request_fields(std::string_view word, Fields& fields)
    {
        if (word == "root") {
            auto pid = fields.number<std::uint32_t>("process id");
            if (!pid)
                return std::unexpected(pid.error());
            auto client = fields.edges();
            if (!client)
                return std::unexpected(client.error());
            return RootRequest { *pid, *client };
        }
        if (word == "children") {
            auto element = fields.number<ElementId>("element");
            if (!element)
                return std::unexpected(element.error());
            auto view_word = fields.done() ? std::string_view {} : fields.next();
            ElementView view = view_word == "shown" ? ElementView::shown
                : view_word == "all"                ? ElementView::all
                                                    : ElementView::none;
            if (view == ElementView::none)
                return std::unexpected("bad view \"" + std::string(view_word) + "\"");
            auto limit = fields.number<std::size_t>("limit");
            if (!limit)
                return std::unexpected(limit.error());
            return ChildrenRequest { *element, view, *limit };
        }
        if (word == "bounds" || word == "role") {
            auto element = fields.number<ElementId>("element");
            if (!element)
                return std::unexpected(element.error());
            if (word == "bounds")
                return BoundsRequest { *element };
            return RoleRequest { *element };
        }
        if (word == "scroller") {
            auto pid = fields.number<std::uint32_t>("process id");
            if (!pid)
                return std::unexpected(pid.error());
            auto client = fields.edges();
            if (!client)
                return std::unexpected(client.error());
            auto x = fields.number<std::int32_t>("x");
            auto y = x ? fields.number<std::int32_t>("y") : std::unexpected(x.error());
            auto skip = y ? fields.number<std::uint32_t>("skip") : std::unexpected(y.error());
            if (!skip)
                return std::unexpected(skip.error());
            return ScrollerRequest { { *pid, *client }, *x, *y, *skip };
        }
        if (word == "scroll_position")
            return made<Request>(
                fields.number<ElementId>("element"), [](auto id) { return ScrollPositionRequest { id }; });
        if (word == "scroll_set") {
            auto element = fields.number<ElementId>("element");
            auto percent = element ? fields.number<double>("percent") : std::unexpected(element.error());
            if (!percent)
                return std::unexpected(percent.error());
            return ScrollSetRequest { *element, *percent };
        }
        if (word == "release") {
            auto ids = fields.ids();
            if (ids && ids->empty())
                return std::unexpected("no element");
            return made<Request>(
                std::move(ids), [](auto list) { return ReleaseRequest { std::move(list) }; });
        }
        return std::unexpected("unknown request \"" + std::string(word) + "\"");
    }

    std::expected<Reply, std::string> decode_reply_fields(std::string_view word, Fields& fields)
    {
        if (word == "element")
            return made<Reply>(
                fields.number<ElementId>("element"), [](auto id) { return ElementReply { id }; });
        if (word == "error") {
            // The text runs to the end of the line, spaces and all.
            auto text = std::string(fields.rest());
            while (!fields.done())
                fields.next();
            return ErrorReply { std::move(text) };
        }
        if (word == "elements")
            return made<Reply>(fields.ids(), [](auto list) { return ElementsReply { std::move(list) }; });
        if (word == "bounds")
            return made<Reply>(fields.edges(), [](auto edges) { return BoundsReply { edges }; });
        if (word == "none")
            return BoundsReply { std::nullopt };
        if (word == "position") {
            auto percent = fields.number<double>("percent");
            auto view = percent ? fields.number<double>("view") : std::unexpected(percent.error());
            if (!view)
                return std::unexpected(view.error());
            return PositionReply { ScrollPosition { *percent, *view } };
        }
        if (word == "no_position")
            return PositionReply { std::nullopt };
        if (word == "done" || word == "refused")
            return DoneReply { word == "done" };
        if (word == "role") {
            auto role_word = fields.done() ? std::string_view {} : fields.next();
            if (role_word == "web_document")
                return RoleReply { ElementRole::web_document };
            if (role_word == "other")
                return RoleReply { ElementRole::other };
            return std::unexpected("bad role \"" + std::string(role_word) + "\"");
        }
        return std::unexpected("unknown reply \"" + std::string(word) + "\"");
    }

}

std::string encode_request(const Request& request)
{
    return std::visit(Overloaded {
                          [](const RootRequest& r) {
                              return "root " + std::to_string(r.process_id) + ' ' + edges_text(r.client);
                          },
                          [](const ChildrenRequest& r) {
                              return "children " + std::to_string(r.element)
                                  + (r.view == ElementView::all ? " all " : " shown ")
                                  + std::to_string(r.limit);
                          },
                          [](const BoundsRequest& r) { return "bounds " + std::to_string(r.element); },
                          [](const RoleRequest& r) { return "role " + std::to_string(r.element); },
                          [](const ScrollerRequest& r) {
                              return "scroller " + std::to_string(r.window.process_id) + ' ' + edges_text(r.window.client)
                                  + ' ' + std::to_string(r.x) + ' ' + std::to_string(r.y) + ' ' + std::to_string(r.skip);
                          },
                          [](const ScrollPositionRequest& r) { return "scroll_position " + std::to_string(r.element); },
                          [](const ScrollSetRequest& r) {
                              return "scroll_set " + std::to_string(r.element) + ' ' + number_text(r.percent);
                          },
                          [](const ReleaseRequest& r) { return "release" + ids_text(r.elements); },
                      },
               request)
        + '\n';
}

std::string encode_reply(const Reply& reply)
{
    return std::visit(Overloaded {
                          [](const ElementReply& r) { return "element " + std::to_string(r.element); },
                          [](const ErrorReply& r) {
                              std::string text = r.text;
                              for (char& c : text)
                                  if (c == '\n' || c == '\r')
                                      c = ' ';
                              return "error " + text;
                          },
                          [](const ElementsReply& r) { return "elements" + ids_text(r.elements); },
                          [](const BoundsReply& r) {
                              return r.bounds ? "bounds " + edges_text(*r.bounds) : std::string("none");
                          },
                          [](const RoleReply& r) {
                              return std::string(
                                  r.role == ElementRole::web_document ? "role web_document" : "role other");
                          },
                          [](const PositionReply& r) {
                              return r.position ? "position " + number_text(r.position->percent) + ' '
                                      + number_text(r.position->view)
                                                : std::string("no_position");
                          },
                          [](const DoneReply& r) { return std::string(r.done ? "done" : "refused"); },
                      },
               reply)
        + '\n';
}

std::expected<Request, std::string> decode_request(std::string_view line)
{
    Fields fields(line);
    auto word = fields.next();
    return complete(fields, decode_request_fields(word, fields));
}

std::expected<Reply, std::string> decode_reply(std::string_view line)
{
    Fields fields(line);
    auto word = fields.next();
    return complete(fields, decode_reply_fields(word, fields));
}

}
