#pragma once

#include "foundation/Localization.h"

// Made on first use: the string tables are resources, there only once the
// program runs.
inline const Localization &english()
{
    static const Localization english(AppLanguage::en);
    return english;
}
