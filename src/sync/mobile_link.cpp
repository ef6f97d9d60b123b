#include "sync/mobile_link.h"

#include "commands/owner_18.generated.h"

namespace orvane::sync {

void fill_mobile_link_bodies(commands::ModuleFill& fill)
{
    using commands::Result;
    auto refuse = [](auto&&) -> Result<void> { return std::unexpected(std::string(mobile_link_refusal)); };
    ORVANE_BODY(fill, mobile_link_status) = [](commands::MobileLinkStatusArgs&&) -> Result<commands::MobileLinkStatus> {
        return commands::MobileLinkStatus {};
    };
    ORVANE_BODY(fill, mobile_link_set_enabled) = refuse;
    ORVANE_BODY(fill, mobile_link_start_pairing) = refuse;
    ORVANE_BODY(fill, mobile_link_unpair) = refuse;
    ORVANE_BODY(fill, mobile_link_queue) = refuse;
    ORVANE_BODY(fill, mobile_link_outbox) = refuse;
    ORVANE_BODY(fill, mobile_link_outbox_clear) = refuse;
}

}
