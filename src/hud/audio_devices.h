#pragma once

// From a configured device setting to the device a capture opens, and the
// device lists the settings page shows. Pure; any thread.

#include "commands/records.generated.h"
#include "platform/audio_capture.h"

#include <expected>
#include <string>
#include <vector>

namespace orvane::hud {

struct ResolvedDevice {
    std::string id;
    bool hands_free = false;
    // Diagnostic lines the choice produced (a missing device, a call mic passed over).
    std::vector<std::string> notes;
};

// `configured` is the setting's device id; blank means the default. A
// configured device that is not present falls back to the default with a
// note. A default input on a headset's call profile is passed over for the
// first other input that is not one. Fails with "endpoint: no default
// {output|input} device" when a default is needed and there is none.
std::expected<ResolvedDevice, std::string> resolve_endpoint(
    const platform::AudioEndpointList& devices, platform::AudioFlow flow, const std::string& configured);

// The page's record: names that are blank show the id instead.
commands::AudioDeviceList device_list_record(const platform::AudioEndpointList& devices);

}
