/*
 * Checks how an output device is judged to be a headset or loudspeakers, and how that kind is
 * turned into a raw value and back. classify looks at the name alone, while resolve first settles
 * which device counts, from the mode, the offered devices and the selected id, and then gives its
 * kind. The cases sit in tables, each run through one call and labelled in the failure message.
 */
#include "roomaudio/OutputDeviceKind.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Device = OutputDeviceKinds::Device;

TEST(OutputDeviceKind, ClassifiesByTheDevicesName)
{
    // Case does not matter and the hint may stand anywhere in the name, as in "Jabra HEADSET
    // Evolve". Some models are recognised without a telling word, such as "WF-C500". A name
    // without a hint counts as speakers, not as unknown.
    const struct
    {
        QString name;
        OutputDeviceKind kind;
    } cases[] = {
        {QStringLiteral("WH-1000XM4"), OutputDeviceKind::headset},
        {QStringLiteral("Jabra HEADSET Evolve"), OutputDeviceKind::headset},
        {QStringLiteral("USB Headphones"), OutputDeviceKind::headset},
        {QStringLiteral("Galaxy Earbuds Pro"), OutputDeviceKind::headset},
        {QStringLiteral("AirPods Pro"), OutputDeviceKind::headset},
        {QStringLiteral("WF-C500"), OutputDeviceKind::headset},
        {QStringLiteral("Built-in Audio Analog Stereo"), OutputDeviceKind::speakers},
        {QStringLiteral("DELL U2720Q (HDMI)"), OutputDeviceKind::speakers},
        {QString(), OutputDeviceKind::speakers},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OutputDeviceKinds::classify(c.name), c.kind) << c.name.toStdString();
    }
}

TEST(OutputDeviceKind, ResolvesTheSelectedOutputWithFallBacks)
{
    // A device is given as id, name and whether it is the system default. The two headset entries
    // differ only in that last flag, and so do the two speaker entries, so a changed result comes
    // from the flag and not from the name.
    const Device speaker {QStringLiteral("spk"), QStringLiteral("Built-in Speakers"), false};
    const Device headset {QStringLiteral("hs"), QStringLiteral("Bose Headphones"), false};
    const Device defaultHeadset {QStringLiteral("hs"), QStringLiteral("Bose Headphones"), true};
    const Device defaultSpeaker {QStringLiteral("spk"), QStringLiteral("Built-in Speakers"), true};
    // This id belongs to none of the devices, as when the chosen one has been unplugged.
    const QString gone = QStringLiteral("unplugged");
    // The cases follow the order of precedence: a forced mode beats even a selected headset, then
    // come the selected id, the default device, the first one listed, and speakers when the list
    // is empty. In the case without a default the headset is listed first, so the result depends
    // on list order.
    const struct
    {
        const char *name;
        OutputDeviceMode mode;
        std::vector<Device> devices;
        std::optional<QString> selected;
        OutputDeviceKind kind;
    } cases[] = {
        {"forced speakers",
         OutputDeviceMode::forceSpeakers,
         {headset},
         QStringLiteral("hs"),
         OutputDeviceKind::speakers},
        {"forced headset, no devices", OutputDeviceMode::forceHeadset, {}, std::nullopt, OutputDeviceKind::headset},
        {"the selected one",
         OutputDeviceMode::automatic,
         {defaultSpeaker, headset},
         QStringLiteral("hs"),
         OutputDeviceKind::headset},
        {"selection gone: the default",
         OutputDeviceMode::automatic,
         {speaker, defaultHeadset},
         gone,
         OutputDeviceKind::headset},
        {"no selection: the default",
         OutputDeviceMode::automatic,
         {speaker, defaultHeadset},
         std::nullopt,
         OutputDeviceKind::headset},
        {"no default: the first", OutputDeviceMode::automatic, {headset, speaker}, gone, OutputDeviceKind::headset},
        {"nothing offered", OutputDeviceMode::automatic, {}, QStringLiteral("hs"), OutputDeviceKind::speakers},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OutputDeviceKinds::resolve(c.mode, c.devices, c.selected), c.kind) << c.name;
    }
}

TEST(OutputDeviceKind, RawValuesMatchExactly)
{
    for (const auto kind : {OutputDeviceKind::speakers, OutputDeviceKind::headset, OutputDeviceKind::unknown}) {
        // Getting each kind back also proves that the three raw values differ from one another.
        EXPECT_EQ(OutputDeviceKinds::fromRawValue(OutputDeviceKinds::rawValue(kind)), kind);
    }
    // Unlike device names, raw values are case-sensitive, and a value that does not match gives
    // nullopt rather than OutputDeviceKind::unknown.
    EXPECT_EQ(OutputDeviceKinds::fromRawValue(u"Headset"), std::nullopt);
    EXPECT_EQ(OutputDeviceKinds::fromRawValue(u""), std::nullopt);
}

} // namespace
