#include "platform/user_presence.h"

namespace orvane::platform {

namespace {

    // No desktop service here signs with a confirmed presence (the secret
    // service holds secrets, it does not sign), so the vault offers its
    // master password and paste PIN alone.
    class NoUserPresence final : public UserPresence {
    public:
        bool supported() override { return false; }
        std::expected<std::vector<std::uint8_t>, PresenceError> sign(
            std::string_view, bool, std::span<const std::uint8_t>) override
        {
            return std::unexpected(PresenceError::not_supported);
        }
        void remove(std::string_view) override { }
    };

}

std::unique_ptr<UserPresence> make_linux_user_presence() { return std::make_unique<NoUserPresence>(); }

}
