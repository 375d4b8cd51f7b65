/*
 * Checks who owns a GStreamer object as it passes through GstRef: adopt takes over a reference,
 * ref adds one, sink claims a floating one and release lets one go. The fixture hands each of its
 * tests one element with a single reference, and a test then reads the count or looks whether the
 * weak pointer was cleared. Caps have no such pointer here, so their tests go by the count alone.
 */
#include <gst/gst.h>

#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"

#include <gtest/gtest.h>

namespace {

// A new element the test owns, and a pointer GLib clears once it is freed.
class GstRefTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GStreamerToolkit::start();
        // A new element's reference is floating; sinking it makes it an ordinary one, so the count
        // starts at 1 and adopt has something to take over.
        element = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("identity", nullptr)));
        g_object_add_weak_pointer(G_OBJECT(element), reinterpret_cast<gpointer *>(&element));
    }

    void TearDown() override
    {
        // Null here means that the test's GstRef gave back the last reference. Otherwise the weak
        // pointer comes off first, so that GLib cannot write into this member later.
        if (element) {
            g_object_remove_weak_pointer(G_OBJECT(element), reinterpret_cast<gpointer *>(&element));
            gst_object_unref(element);
        }
    }

    // Needs a living element: the count is read from the object itself.
    int references() const { return int(GST_OBJECT_REFCOUNT_VALUE(element)); }

    GstElement *element = nullptr;
};

TEST_F(GstRefTest, AnAdoptedReferenceIsGivenBackOnceWhenItGoes)
{
    {
        const auto adopted = GstRef<GstElement>::adopt(element);
        EXPECT_EQ(references(), 1);
    }
    EXPECT_EQ(element, nullptr);
}

TEST_F(GstRefTest, ALentObjectIsReferencedAnewAndOutlivesTheReference)
{
    {
        const auto taken = GstRef<GstElement>::ref(element);
        EXPECT_EQ(references(), 2);
    }
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(references(), 1);
}

TEST_F(GstRefTest, ANewElementsFloatingReferenceIsSunk)
{
    GstElement *floating = gst_element_factory_make("identity", nullptr);
    g_object_add_weak_pointer(G_OBJECT(floating), reinterpret_cast<gpointer *>(&floating));
    {
        const auto sunk = GstRef<GstElement>::sink(floating);
        EXPECT_FALSE(g_object_is_floating(floating));
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(floating), 1);
    }
    EXPECT_EQ(floating, nullptr);
}

TEST_F(GstRefTest, ACopyHoldsAReferenceOfItsOwnAndAMoveHandsItsOn)
{
    auto first = GstRef<GstElement>::adopt(element);
    {
        const GstRef<GstElement> copy = first;
        EXPECT_EQ(references(), 2);
        const GstRef<GstElement> moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(moved.get(), element);
        EXPECT_EQ(references(), 2);
    }
    // The move left first empty, so the two references in the block were the last, though first is
    // still in scope.
    EXPECT_EQ(element, nullptr);
}

TEST_F(GstRefTest, AssigningGivesBackTheReferenceHeldBefore)
{
    auto held = GstRef<GstElement>::adopt(element);
    held = {};
    EXPECT_EQ(element, nullptr);
}

TEST_F(GstRefTest, AReleasedReferenceIsNoLongerGivenBack)
{
    GstElement *handedOn = nullptr;
    {
        auto held = GstRef<GstElement>::adopt(element);
        handedOn = held.release();
        EXPECT_FALSE(held);
    }
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(handedOn, element);
    // The count of 1 is the released reference, which TearDown gives back.
    EXPECT_EQ(references(), 1);
}

TEST(GstRefCaps, ALightObjectIsCountedAsGStreamerCountsIt)
{
    GStreamerToolkit::start();
    const auto caps = GstRef<GstCaps>::adopt(gst_caps_new_empty_simple("audio/x-raw"));
    {
        const GstRef<GstCaps> copy = caps;
        EXPECT_EQ(GST_CAPS_REFCOUNT_VALUE(caps.get()), 2);
    }
    EXPECT_EQ(GST_CAPS_REFCOUNT_VALUE(caps.get()), 1);
}

TEST(GstRefProperty, AnObjectPropertyComesWithAReferenceOfItsOwn)
{
    GStreamerToolkit::start();
    const auto filter = GstRef<GstElement>::sink(gst_element_factory_make("capsfilter", nullptr));
    const auto caps = GstRef<GstCaps>::adopt(gst_caps_new_empty_simple("audio/x-raw"));
    // The filter takes a reference of its own, bringing the count from 1 to 2.
    g_object_set(filter.get(), "caps", caps.get(), nullptr);

    const auto read = objectProperty<GstCaps>(filter.get(), "caps");

    EXPECT_TRUE(gst_caps_is_equal(read.get(), caps.get()));
    EXPECT_EQ(GST_CAPS_REFCOUNT_VALUE(caps.get()), 3); // this test's, the filter's and the one read
}

} // namespace
