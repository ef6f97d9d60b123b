#pragma once

// What peers may call of the templates and the vault: the clip popup's
// template paste (the gate, the item's value, the popup's own session), and
// whether a user-presence prompt is up (the popup and the Esc grab keep out
// of its way), and whether there is a vault at all. Found in the state registry once the module was filled.
// Every call may block on the template file or the key slot: call it from a
// command worker or a thread of its own, never the main thread.

#include "commands/state_registry.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane::templates {

class TemplatesFace {
public:
    virtual ~TemplatesFace() = default;
    // Whether the item is a secret one (any group); loads the list first.
    virtual bool item_is_secret(std::string_view item_id) = 0;
    // What a paste of a secret item from `from` ("popup" or "main") needs:
    // "go", "pin", "unlock" or "migrate".
    virtual std::string paste_gate(std::string_view from, std::string_view item_id) = 0;
    // The item's value (a secret deciphered); none for an unknown id or a
    // secret that cannot be had. The caller wipes it after use.
    virtual std::optional<std::string> item_text(std::string_view item_id) = 0;
    // The popup hid or its paste finished: its pending request and grant go.
    virtual void reset_popup_gate() = 0;
    // A signer's prompt is up (and began less than 300 s ago). Any thread.
    virtual bool hello_prompt_recent() const = 0;
    // Whether a vault was set up (a master password): the secrets a sleep
    // or a lock of the session would lock. Reads the vault file.
    virtual bool has_vault() = 0;
};

// Null before the module was filled.
inline TemplatesFace* templates_face(commands::StateRegistry& states) { return states.get<TemplatesFace>(); }

}
