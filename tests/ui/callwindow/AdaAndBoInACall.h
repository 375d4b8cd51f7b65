#pragma once

#include "call/CallFixture.h"
#include "ui/kit/ViewLocalization.h"

// Ada, who created the room, and Bo in one call, both seeing each other; the
// views read their texts in the fixture's English.
class AdaAndBoInACall : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        ViewLocalization::shared()->follow(&localization);
        ASSERT_TRUE(await(ada().join(roomId)));
        bo = engineFor(QStringLiteral("tok-bo"));
        ASSERT_TRUE(await(bo->join(roomId)));
        ASSERT_TRUE(waitUntil(
            [&] { return ada().roster()->participants().size() == 2 && bo->roster()->participants().size() == 2; }));
    }

    void TearDown() override
    {
        ViewLocalization::shared()->follow(nullptr);
        bo.reset();
        CallFixture::TearDown();
    }

    std::unique_ptr<CallSession> bo;
};
