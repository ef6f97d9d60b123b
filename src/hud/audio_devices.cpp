#include "hud/audio_devices.h"

#include <algorithm>
#include <cctype>

namespace orvane::hud {

namespace {

    bool blank(const std::string& text)
    {
        return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    }

    const platform::AudioEndpoint* find(const std::vector<platform::AudioEndpoint>& devices, const std::string& id)
    {
        for (const auto& device : devices)
            if (device.id == id)
                return &device;
        return nullptr;
    }

    std::vector<commands::AudioDevice> records(const std::vector<platform::AudioEndpoint>& devices, bool inputs)
    {
        std::vector<commands::AudioDevice> out;
        for (const auto& device : devices)
            out.push_back({ device.id, blank(device.name) ? device.id : device.name, inputs && device.hands_free });
        return out;
    }

}

std::expected<ResolvedDevice, std::string> resolve_endpoint(
    const platform::AudioEndpointList& devices, platform::AudioFlow flow, const std::string& configured)
{
    const bool output = flow == platform::AudioFlow::output;
    const auto& list = output ? devices.outputs : devices.inputs;
    const char* kind = output ? "render" : "capture";
    ResolvedDevice resolved;
    if (!blank(configured)) {
        // A device chosen by id is used as it is, a call mic too: the user asked for it.
        if (const auto* chosen = find(list, configured))
            return ResolvedDevice { chosen->id, chosen->hands_free, {} };
        resolved.notes.push_back(
            "[video] configured " + std::string(kind) + " device " + configured + " not available: not present -> default");
    }
    const auto* fallback = find(list, output ? devices.default_output : devices.default_input);
    if (!fallback)
        return std::unexpected("endpoint: no default " + std::string(output ? "output" : "input") + " device");
    resolved.id = fallback->id;
    resolved.hands_free = fallback->hands_free;
    if (!output && fallback->hands_free) {
        auto other = std::find_if(list.begin(), list.end(), [](const auto& d) { return !d.hands_free; });
        if (other != list.end()) {
            resolved.notes.push_back("[video] default mic is a Bluetooth hands-free (call) mic -> using another mic: "
                + (blank(other->name) ? other->id : other->name));
            resolved.id = other->id;
            resolved.hands_free = false;
        } else {
            resolved.notes.push_back("[video] default mic is a Bluetooth hands-free (call) mic, no other mic -> kept");
        }
    }
    return resolved;
}

commands::AudioDeviceList device_list_record(const platform::AudioEndpointList& devices)
{
    return { records(devices.outputs, false), records(devices.inputs, true), devices.default_output,
        devices.default_input };
}

}
