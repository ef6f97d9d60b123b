#include "shell/ui_process_gl.h"

#include <algorithm>
#include <cstdlib>

namespace orvane::shell {

namespace {

    bool is_ui_gl_off_variable(std::string_view name)
    {
        return std::ranges::any_of(ui_gl_off_variables, [&](auto const& entry) { return entry.first == name; });
    }

    std::optional<std::string> current(std::string const& name)
    {
        if (auto const* value = std::getenv(name.c_str()))
            return std::string(value);
        return std::nullopt;
    }

    constexpr char variant_type[] = "a(sms)";

}

std::vector<SavedVariable> set_ui_gl_off()
{
    std::vector<SavedVariable> saved;
    for (auto const& [name, value] : ui_gl_off_variables) {
        std::string const key(name);
        saved.push_back({ key, current(key) });
        ::setenv(key.c_str(), std::string(value).c_str(), 1);
    }
    return saved;
}

void restore_variables(std::span<SavedVariable const> saved)
{
    for (auto const& variable : saved) {
        if (!is_ui_gl_off_variable(variable.name) || current(variable.name) == variable.value)
            continue;
        if (variable.value)
            ::setenv(variable.name.c_str(), variable.value->c_str(), 1);
        else
            ::unsetenv(variable.name.c_str());
    }
}

GVariant* saved_variables_variant(std::span<SavedVariable const> saved)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE(variant_type));
    for (auto const& variable : saved)
        g_variant_builder_add(&builder, "(sms)", variable.name.c_str(), variable.value ? variable.value->c_str() : nullptr);
    return g_variant_builder_end(&builder);
}

std::vector<SavedVariable> saved_variables_from(GVariant const* data)
{
    std::vector<SavedVariable> saved;
    auto* variant = const_cast<GVariant*>(data);
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(variant_type)))
        return saved;
    GVariantIter iter;
    g_variant_iter_init(&iter, variant);
    gchar const* name = nullptr;
    gchar const* value = nullptr;
    while (g_variant_iter_next(&iter, "(&sm&s)", &name, &value)) {
        if (is_ui_gl_off_variable(name))
            saved.push_back({ name, value ? std::optional<std::string>(value) : std::nullopt });
    }
    return saved;
}

}
