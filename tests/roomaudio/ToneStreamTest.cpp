#include "roomaudio/ToneStream.h"

#include <gtest/gtest.h>

#include <array>

// Qt's output drains its stream when the device it pulls from says it has
// ended, and that drain may finish on the sound server's thread after the
// output was stopped: the output then takes itself for playing a stream it no
// longer has, and the next look at how much it may write aborts the program.
// The tone stream therefore never ends: silence between tones, and always more
// to read.
TEST(ToneStream, PlaysTheTonesThenSilenceAndNeverEnds)
{
    ToneStream stream(8);
    EXPECT_FALSE(stream.atEnd()) << "before any tone";
    EXPECT_GT(stream.bytesAvailable(), 0) << "before any tone";

    stream.enqueue({0.5f, -0.5f, 0.25f});
    stream.enqueue(std::vector<float>(6, 1.0f)); // beyond the capacity: dropped
    std::array<float, 4> samples {};
    ASSERT_EQ(stream.read(reinterpret_cast<char *>(samples.data()), sizeof samples), qint64(sizeof samples));
    EXPECT_EQ(samples, (std::array<float, 4> {0.5f, -0.5f, 0.25f, 0.0f}));

    EXPECT_FALSE(stream.atEnd()) << "after the tone";
    EXPECT_GT(stream.bytesAvailable(), 0) << "after the tone";
    ASSERT_EQ(stream.read(reinterpret_cast<char *>(samples.data()), sizeof samples), qint64(sizeof samples));
    EXPECT_EQ(samples, (std::array<float, 4> {}));
}
