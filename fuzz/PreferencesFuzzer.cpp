// The account preferences, as the service answers them and as the client
// keeps its last copy. A body decodes or throws DecodingError; what decodes
// is saved as the same value, and a change made of it replays to it.
#include "FuzzCheck.h"

#include "workspace/Preferences.h"
#include "workspace/PreferencesChange.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzCheck::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Preferences preferences;
    try {
        preferences = Preferences::fromJson(FuzzCheck::bytes(data, size));
    } catch (const DecodingError &) {
        return 0;
    }
    FUZZ_CHECK(Preferences::fromJson(preferences.updateBody()) == preferences);

    Preferences replayed;
    PreferencesChange::between(Preferences(), preferences).applyTo(replayed);
    FUZZ_CHECK(replayed == preferences);
    return 0;
}
