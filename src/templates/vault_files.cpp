#include "templates/vault_files.h"

#include "base/atomic_file.h"
#include "json/reader.h"
#include "json/record_fields.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace orvane::templates {

namespace {

    namespace fs = std::filesystem;
    using json::Reader;
    using Ordered = nlohmann::ordered_json;

    json::Error file_fault(std::string text) { return { std::move(text), false }; }

    // One field of a record: its key and how its value is read.
    struct Field {
        std::string_view key;
        std::function<json::Result<void>(Reader&)> read;
        bool required = true;
    };

    json::Result<std::uint64_t> read_unsigned(Reader& reader, std::uint64_t max)
    {
        auto first = json::next_value_byte(reader);
        if (!first)
            return std::unexpected(first.error());
        if (*first != '-' && (*first < '0' || *first > '9'))
            return std::unexpected(reader.invalid_type_here("an unsigned integer"));
        auto number = reader.read_number();
        if (!number)
            return std::unexpected(number.error());
        if (number->kind != json::NumberKind::u64 || number->u64 > max)
            return std::unexpected(reader.place(file_fault("invalid value: expected an unsigned integer in range")));
        return number->u64;
    }

    Field u32_field(std::string_view key, std::uint32_t& out)
    {
        return { key, [&out](Reader& r) -> json::Result<void> {
                    auto n = read_unsigned(r, 0xFFFFFFFFu);
                    if (!n)
                        return std::unexpected(n.error());
                    out = std::uint32_t(*n);
                    return {};
                } };
    }
    Field u64_field(std::string_view key, std::uint64_t& out)
    {
        return { key, [&out](Reader& r) -> json::Result<void> {
                    auto n = read_unsigned(r, ~0ull);
                    if (!n)
                        return std::unexpected(n.error());
                    out = *n;
                    return {};
                } };
    }
    Field string_field(std::string_view key, std::string& out)
    {
        return { key, [&out](Reader& r) -> json::Result<void> {
                    auto s = json::read_string_value(r);
                    if (!s)
                        return std::unexpected(s.error());
                    out = std::move(*s);
                    return {};
                } };
    }
    // A null reads as absent.
    template<class T> Field optional_field(std::string_view key, std::optional<T>& out, std::function<json::Result<T>(Reader&)> read)
    {
        return { key,
            [&out, read = std::move(read)](Reader& r) -> json::Result<void> {
                auto first = json::next_value_byte(r);
                if (!first)
                    return std::unexpected(first.error());
                if (*first == 'n') {
                    r.advance();
                    out.reset();
                    return r.read_ident("ull");
                }
                auto value = read(r);
                if (!value)
                    return std::unexpected(value.error());
                out = std::move(*value);
                return {};
            },
            false };
    }

    // A record as an object of its fields (unknown keys skipped, repeats
    // refused) or an array of them in order, the optional ones last.
    json::Result<void> read_record(Reader& reader, std::vector<Field>& fields, std::string_view name)
    {
        auto first = json::next_value_byte(reader);
        if (!first)
            return std::unexpected(first.error());
        if (*first == '[') {
            if (auto entered = reader.enter(); !entered)
                return entered;
            reader.advance();
            std::size_t at = 0;
            auto walked = reader.for_each_element([&]() -> json::Result<void> {
                if (at == fields.size())
                    return std::unexpected(reader.place(file_fault(fmt::format("invalid length, expected {} values", fields.size()))));
                return fields[at++].read(reader);
            });
            if (!walked)
                return walked;
            std::size_t required = 0;
            for (const auto& f : fields)
                required += f.required;
            if (at < required)
                return std::unexpected(reader.place(file_fault(fmt::format("invalid length {}, expected {}", at, name))));
            reader.leave();
            return reader.end_array();
        }
        if (*first != '{')
            return std::unexpected(reader.invalid_type_here(name));
        if (auto entered = reader.enter(); !entered)
            return entered;
        reader.advance();
        std::vector<bool> seen(fields.size(), false);
        auto walked = reader.for_each_member([&](std::string_view key) -> json::Result<void> {
            std::string owned(key);
            if (auto colon = reader.read_colon(); !colon)
                return colon;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != owned)
                    continue;
                if (seen[i])
                    return std::unexpected(reader.place(file_fault(fmt::format("duplicate field `{}`", owned))));
                seen[i] = true;
                return fields[i].read(reader);
            }
            return reader.skip_value();
        });
        if (!walked)
            return walked;
        reader.leave();
        if (auto closed = reader.end_object(); !closed)
            return closed;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !seen[i])
                return std::unexpected(reader.place(file_fault(fmt::format("missing field `{}`", fields[i].key))));
        return {};
    }

    std::vector<Field> kdf_fields(KdfMeta& kdf)
    {
        return { string_field("salt_b64", kdf.salt_b64), u32_field("m_kib", kdf.m_kib), u32_field("t", kdf.t),
            u32_field("p", kdf.p) };
    }

    json::Result<KdfMeta> read_kdf(Reader& reader)
    {
        KdfMeta kdf;
        auto fields = kdf_fields(kdf);
        if (auto read = read_record(reader, fields, "struct KdfMeta"); !read)
            return std::unexpected(read.error());
        return kdf;
    }

    Field kdf_field(std::string_view key, KdfMeta& out)
    {
        return { key, [&out](Reader& r) -> json::Result<void> {
                    auto kdf = read_kdf(r);
                    if (!kdf)
                        return std::unexpected(kdf.error());
                    out = std::move(*kdf);
                    return {};
                } };
    }

    // One whole record, nothing but white space after it.
    std::expected<void, std::string> parse_record(std::string_view text, std::vector<Field>& fields, std::string_view name)
    {
        Reader reader(text);
        auto read = read_record(reader, fields, name);
        if (read)
            read = reader.end_of_text();
        if (!read)
            return std::unexpected(reader.place(read.error()).text);
        return {};
    }

    Ordered kdf_json(const KdfMeta& kdf)
    {
        Ordered out = Ordered::object();
        out["salt_b64"] = kdf.salt_b64;
        out["m_kib"] = kdf.m_kib;
        out["t"] = kdf.t;
        out["p"] = kdf.p;
        return out;
    }

    template<class Record, class Parse> FileRead<Record> read_file(const fs::path& path, Parse parse)
    {
        FileRead<Record> out;
        std::error_code ec;
        if (!fs::exists(path, ec))
            return out;
        auto text = base::read_whole_file(path);
        if (!text)
            return out;
        auto parsed = parse(*text);
        if (parsed)
            out.record = std::move(*parsed);
        else
            out.damaged = true;
        return out;
    }

}

std::expected<VaultMeta, std::string> parse_vault_meta(std::string_view text)
{
    VaultMeta m;
    std::vector<Field> fields = {
        u32_field("v", m.v),
        kdf_field("kdf", m.kdf),
        string_field("verifier_b64", m.verifier_b64),
        optional_field<KdfMeta>("pin_kdf", m.pin_kdf, read_kdf),
        optional_field<std::string>("pin_verifier_b64", m.pin_verifier_b64, json::read_string_value),
    };
    if (auto read = parse_record(text, fields, "struct VaultMeta"); !read)
        return std::unexpected(read.error());
    return m;
}

std::expected<LegacySince, std::string> parse_legacy_since(std::string_view text)
{
    LegacySince since;
    std::vector<Field> fields = { u64_field("first_seen_ms", since.first_seen_ms) };
    if (auto read = parse_record(text, fields, "struct LegacySince"); !read)
        return std::unexpected(read.error());
    return since;
}

std::expected<HelloWrap, std::string> parse_hello_wrap(std::string_view text)
{
    HelloWrap wrap;
    std::vector<Field> fields = {
        u32_field("v", wrap.v),
        string_field("cred", wrap.cred),
        string_field("challenge_b64", wrap.challenge_b64),
        string_field("verifier_fp", wrap.verifier_fp),
        string_field("wrapped_b64", wrap.wrapped_b64),
    };
    if (auto read = parse_record(text, fields, "struct HelloWrap"); !read)
        return std::unexpected(read.error());
    return wrap;
}

std::string write_vault_meta(const VaultMeta& meta)
{
    Ordered out = Ordered::object();
    out["v"] = meta.v;
    out["kdf"] = kdf_json(meta.kdf);
    out["verifier_b64"] = meta.verifier_b64;
    out["pin_kdf"] = meta.pin_kdf ? kdf_json(*meta.pin_kdf) : Ordered(nullptr);
    out["pin_verifier_b64"] = meta.pin_verifier_b64 ? Ordered(*meta.pin_verifier_b64) : Ordered(nullptr);
    return out.dump(2);
}

std::string write_legacy_since(const LegacySince& since)
{
    Ordered out = Ordered::object();
    out["first_seen_ms"] = since.first_seen_ms;
    return out.dump();
}

std::string write_hello_wrap(const HelloWrap& wrap)
{
    Ordered out = Ordered::object();
    out["v"] = wrap.v;
    out["cred"] = wrap.cred;
    out["challenge_b64"] = wrap.challenge_b64;
    out["verifier_fp"] = wrap.verifier_fp;
    out["wrapped_b64"] = wrap.wrapped_b64;
    return out.dump(2);
}

FileRead<VaultMeta> read_vault_meta_file(const fs::path& path)
{
    return read_file<VaultMeta>(path, parse_vault_meta);
}

FileRead<HelloWrap> read_hello_wrap_file(const fs::path& path)
{
    return read_file<HelloWrap>(path, parse_hello_wrap);
}

std::optional<LegacySince> read_legacy_since_file(const fs::path& path)
{
    return read_file<LegacySince>(path, parse_legacy_since).record;
}

namespace {

    fs::path damaged_name(const fs::path& path, std::uint64_t now_ms)
    {
        fs::path aside = path;
        aside += fmt::format(".damaged-{}", now_ms);
        return aside;
    }

}

std::optional<fs::path> kept_copy_of(const fs::path& path)
{
    auto bytes = base::read_whole_file(path);
    if (!bytes)
        return std::nullopt;
    const auto prefix = path.filename().string() + ".damaged-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
        if (!entry.path().filename().string().starts_with(prefix))
            continue;
        if (auto kept = base::read_whole_file(entry.path()); kept && *kept == *bytes)
            return entry.path();
    }
    return std::nullopt;
}

std::expected<fs::path, std::string> copy_damaged_file_aside(const fs::path& path, std::uint64_t now_ms)
{
    auto bytes = base::read_whole_file(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto aside = damaged_name(path, now_ms);
    if (auto written = base::write_file_replacing(aside, *bytes); !written)
        return std::unexpected(written.error());
    return aside;
}

std::expected<fs::path, std::string> set_damaged_file_aside(const fs::path& path, std::uint64_t now_ms)
{
    auto aside = damaged_name(path, now_ms);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec)
        return std::unexpected(ec.message());
    return aside;
}

}
