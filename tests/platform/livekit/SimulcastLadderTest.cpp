/*
 * Checks how a video's size and bitrate become a ladder of simulcast layers, and how a sending
 * bitrate is then divided among them. One fixed camera ladder serves both the layout test and the
 * sharing test, so its values are asserted before the shares that rest on them. Layers, wanted
 * flags and shares are parallel lists, lowest layer first.
 */
#include "platform/livekit/SimulcastLadder.h"

#include <gtest/gtest.h>

namespace {

QList<SimulcastLadder::Layer> cameraLayers()
{
    return SimulcastLadder::layersFor({640, 360}, 500'000);
}

} // namespace

TEST(SimulcastLadder, ACameraGoesOutAtAQuarterHalfAndItsFullSizeLowestFirst)
{
    const QList<SimulcastLadder::Layer> layers = cameraLayers();
    ASSERT_EQ(layers.size(), 3);
    EXPECT_EQ(layers[0].rid, "q");
    EXPECT_EQ(layers[0].size, QSize(160, 90));
    EXPECT_EQ(layers[1].rid, "h");
    EXPECT_EQ(layers[1].size, QSize(320, 180));
    EXPECT_EQ(layers[2].rid, "f");
    EXPECT_EQ(layers[2].size, QSize(640, 360));
    EXPECT_EQ(layers[2].bitrate, 500'000);
    EXPECT_EQ(layers[0].mostFrameRate, 20);
    EXPECT_EQ(layers[1].mostFrameRate, 20);
    EXPECT_EQ(layers[2].mostFrameRate, 0) << "the full layer goes at the video's own rate";
    EXPECT_LT(layers[0].bitrate, layers[1].bitrate);
    EXPECT_LT(layers[1].bitrate, layers[2].bitrate);
    EXPECT_EQ(SimulcastLadder::totalBitrate(layers), layers[0].bitrate + layers[1].bitrate + layers[2].bitrate);
    // Sizes stay even, as the encoder needs them, however odd the source.
    const QList<SimulcastLadder::Layer> odd = SimulcastLadder::layersFor({1366, 766}, 1'000'000);
    // Each side is divided and then rounded down to an even number: 1366 / 4 = 341.5 gives 340,
    // and 766 / 2 = 383 gives 382.
    EXPECT_EQ(odd[0].size, QSize(340, 190));
    EXPECT_EQ(odd[1].size, QSize(682, 382));
}

// No layer is smaller than a thumbnail: a small video has fewer layers.
TEST(SimulcastLadder, ASmallVideoHasFewerLayers)
{
    const auto ridsOf = [](QSize size) {
        QStringList rids;
        for (const SimulcastLadder::Layer &layer : SimulcastLadder::layersFor(size, 300'000)) {
            rids << QStringLiteral("%1 %2x%3").arg(layer.rid).arg(layer.size.width()).arg(layer.size.height());
        }
        return rids.join(u',');
    };
    // A quarter of 320x180 would be 80x45, so "q" is left out while the 160x90 half stays. The
    // full layer remains even when it is the only one, and portrait sizes follow the same limit
    // with their sides swapped.
    EXPECT_EQ(ridsOf({320, 180}), "h 160x90,f 320x180");
    EXPECT_EQ(ridsOf({160, 90}), "f 160x90");
    EXPECT_EQ(ridsOf({90, 160}), "f 90x160");
    EXPECT_EQ(ridsOf({360, 640}), "q 90x160,h 180x320,f 360x640");
}

// The layers' most are 100, 180 and 500 kbit/s, their least 40 % of that.
TEST(SimulcastLadder, ABitrateIsSharedLowestLayerFirst)
{
    const QList<SimulcastLadder::Layer> layers = cameraLayers();
    // The shares below are written out from these two rates, so a changed ladder stops the test
    // here instead of failing case by case.
    ASSERT_EQ(layers[0].bitrate, 100'000);
    ASSERT_EQ(layers[1].bitrate, 180'000);
    const QList<bool> all = {true, true, true};
    struct Case
    {
        const char *what;
        int bitrate;
        QList<bool> wanted;
        QList<int> shares;
    };
    // At 600'000 the lower layers take 280'000 and the full one gets the remaining 320'000. At
    // 300'000 only 20'000 would remain, under its least of 200'000, so it gets 0 and the rest goes
    // unspent. The lowest wanted layer is never switched off: it goes below its least, down to 1
    // at a bitrate of 0.
    const Case cases[] = {
        {"all fit", 780'000, all, {100'000, 180'000, 500'000}},
        {"more than all", 2'000'000, all, {100'000, 180'000, 500'000}},
        {"the full layer short of its most", 600'000, all, {100'000, 180'000, 320'000}},
        {"the full layer just at its least", 40'000 + 72'000 + 200'000, all, {40'000, 72'000, 200'000}},
        {"no room for the full layer's least", 300'000, all, {100'000, 180'000, 0}},
        {"room for the low layer alone", 100'000, all, {100'000, 0, 0}},
        {"less than the low layer's least", 20'000, all, {20'000, 0, 0}},
        {"nothing", 0, all, {1, 0, 0}},
        {"the full layer unwanted", 780'000, {true, true, false}, {100'000, 180'000, 0}},
        {"the low layers unwanted", 300'000, {false, false, true}, {0, 0, 300'000}},
        {"nothing wanted", 780'000, {false, false, false}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SimulcastLadder::shareBitrate(c.bitrate, layers, c.wanted), c.shares) << c.what;
    }
}
