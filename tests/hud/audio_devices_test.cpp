#include "hud/audio_devices.h"

#include <gtest/gtest.h>

namespace orvane::hud {
namespace {

    using platform::AudioEndpoint;
    using platform::AudioEndpointList;
    using platform::AudioFlow;

    const AudioEndpoint speakers { "alsa_output.pci.analog-stereo", "Speakers", false };
    const AudioEndpoint hdmi { "alsa_output.pci.hdmi-stereo", "HDMI", false };
    const AudioEndpoint headset_call { "bluez_source.00_11.handsfree_head_unit", "Headset", true };
    const AudioEndpoint headset_call_2 { "bluez_source.22_33.handsfree_head_unit", "Headset 2", true };
    const AudioEndpoint usb_mic { "alsa_input.usb-mic.mono", "USB mic", false };

    struct ResolveCase {
        const char* what;
        AudioEndpointList devices;
        AudioFlow flow;
        std::string configured;
        std::string expected_id;
        std::string note_part; // empty: no note expected
    };

    TEST(ResolveEndpoint, ChoosesTheDeviceTheSettingAndTheDefaultsGive)
    {
        const std::vector<ResolveCase> cases = {
            { "empty means the default output", { { speakers, hdmi }, {}, hdmi.id, "" }, AudioFlow::output, "", hdmi.id, "" },
            { "spaces mean the default, without a note", { {}, { usb_mic }, "", usb_mic.id }, AudioFlow::input, "   ",
                usb_mic.id, "" },
            { "a chosen device present is used", { { speakers, hdmi }, {}, hdmi.id, "" }, AudioFlow::output, speakers.id,
                speakers.id, "" },
            { "an unplugged choice falls back with a note", { {}, { usb_mic }, "", usb_mic.id }, AudioFlow::input,
                "alsa_input.gone", usb_mic.id, "configured capture device alsa_input.gone not available" },
            { "a call mic as default gives way to another mic", { {}, { headset_call, usb_mic }, "", headset_call.id },
                AudioFlow::input, "", usb_mic.id, "using another mic: USB mic" },
            { "a call mic as default stays when only call mics exist",
                { {}, { headset_call, headset_call_2 }, "", headset_call.id }, AudioFlow::input, "", headset_call.id,
                "no other mic" },
            { "a call mic chosen by id is used without a test", { {}, { headset_call, usb_mic }, "", usb_mic.id },
                AudioFlow::input, headset_call.id, headset_call.id, "" },
            { "a call output is not a thing: outputs are never passed over", { { speakers }, {}, speakers.id, "" },
                AudioFlow::output, "", speakers.id, "" },
        };
        for (const auto& c : cases) {
            auto resolved = resolve_endpoint(c.devices, c.flow, c.configured);
            ASSERT_TRUE(resolved) << c.what << ": " << resolved.error();
            EXPECT_EQ(resolved->id, c.expected_id) << c.what;
            if (c.note_part.empty()) {
                EXPECT_TRUE(resolved->notes.empty()) << c.what << ": " << resolved->notes.front();
            } else {
                ASSERT_EQ(resolved->notes.size(), 1u) << c.what;
                EXPECT_NE(resolved->notes[0].find(c.note_part), std::string::npos) << c.what << ": " << resolved->notes[0];
            }
        }
    }

    TEST(ResolveEndpoint, FailsOnlyWhenTheDefaultIsNeededAndMissing)
    {
        AudioEndpointList no_inputs { { speakers }, {}, speakers.id, "" };
        auto missing = resolve_endpoint(no_inputs, AudioFlow::input, "");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "endpoint: no default input device");
        // A default id that names no listed device (a monitor set as the
        // default input, say) is no default either.
        AudioEndpointList stale { {}, { usb_mic }, "", "ov_sink.monitor" };
        EXPECT_FALSE(resolve_endpoint(stale, AudioFlow::input, "alsa_input.gone"));
    }

    TEST(DeviceListRecord, NamesBlankDevicesByIdAndMarksOnlyInputsAsCallMics)
    {
        AudioEndpointList devices { { { "sink.a", "  ", false }, { "sink.b", "Output B", true } },
            { headset_call, { "src.c", "", false } }, "sink.b", "src.c" };
        auto record = device_list_record(devices);
        ASSERT_EQ(record.render.size(), 2u);
        EXPECT_EQ(record.render[0].name, "sink.a");
        EXPECT_FALSE(record.render[1].hands_free);
        ASSERT_EQ(record.capture.size(), 2u);
        EXPECT_TRUE(record.capture[0].hands_free);
        EXPECT_EQ(record.capture[1].name, "src.c");
        EXPECT_EQ(record.default_render, "sink.b");
        EXPECT_EQ(record.default_capture, "src.c");
    }

    TEST(CallProfile, IsABluetoothHeadUnitOrHandsFreeProfile)
    {
        struct Case {
            const char* bus;
            const char* profile;
            bool call;
        };
        for (auto c : std::initializer_list<Case> {
                 { "bluetooth", "headset_head_unit", true },
                 { "bluetooth", "handsfree_head_unit", true },
                 { "bluetooth", "headset-head-unit", true },
                 { "bluetooth", "a2dp_source", false },
                 { "bluetooth", "", false },
                 { "usb", "headset_head_unit", false },
                 { "", "", false },
             })
            EXPECT_EQ(platform::is_call_profile(c.bus, c.profile), c.call) << c.bus << " / " << c.profile;
    }

}
}
