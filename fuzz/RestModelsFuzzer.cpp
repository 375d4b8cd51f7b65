// The service's REST answers: every model an endpoint decodes, and the error
// body. A body either decodes or throws DecodingError; what decodes and can
// be written writes back to the same value.
#include "FuzzCheck.h"

#include "foundation/JsonReader.h"
#include "service/APIError.h"
#include "service/AuthModels.h"
#include "service/ChatMessage.h"
#include "service/KnockResult.h"
#include "service/LiveKitGrant.h"
#include "service/Paginated.h"
#include "service/RecordingResult.h"
#include "service/Room.h"
#include "service/User.h"
#include "service/Workspace.h"
#include "service/WorkspaceDetail.h"
#include "settings/IntegrationModels.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDetail.h"

namespace {

// Only DecodingError becomes an empty result. Any other exception passes through and ends the run
// as a crash.
template<typename Model> std::optional<Model> decoded(const QByteArray &body)
{
    try {
        return Model::fromJson(JsonReader::fromDocument(body));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

// The value is dropped: the check is that reading the body ends in a model or a DecodingError.
template<typename Model> void decodes(const QByteArray &body)
{
    decoded<Model>(body);
}

template<typename Model> void roundTrips(const QByteArray &body)
{
    if (const std::optional<Model> model = decoded<Model>(body)) {
        // This second read stands outside the try in decoded(), so a model whose own JSON is
        // refused ends the run instead of passing for a refused body.
        FUZZ_CHECK(Model::fromJson(JsonReader(model->toJson())) == *model);
    }
}

// Separate from roundTrips, which has no way to pass a date coding. Both reads and the write must
// use the same one for the values to compare equal.
void userRoundTrips(const QByteArray &body, User::DateCoding dates)
{
    try {
        const User user = User::fromJson(JsonReader::fromDocument(body), dates);
        FUZZ_CHECK(User::fromJson(JsonReader(user.toJson(dates)), dates) == user);
    } catch (const DecodingError &) {
    }
}

// The pages come as a bare JSON array, so the body is opened with arrayFromDocument and each
// element read as a NotionPage.
void notionPagesDecode(const QByteArray &body)
{
    try {
        JsonReader::decodeObjects<NotionPage>(JsonReader::arrayFromDocument(body), QString(), &NotionPage::fromJson);
    } catch (const DecodingError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzCheck::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = FuzzCheck::bytes(data, size);

    // The error body never fails: whatever it holds, the status stands.
    const APIError error = APIError::decode(422, body);
    // The status comes from the argument, so no body may change it.
    FUZZ_CHECK(error.status() == 422);

    // The same body is tried under both date codings, since a date that reads in one may be
    // refused in the other.
    userRoundTrips(body, User::DateCoding::iso8601);
    userRoundTrips(body, User::DateCoding::secondsSinceReferenceDate);
    roundTrips<Workspace>(body);
    roundTrips<Room>(body);
    roundTrips<LiveKitGrant>(body);
    roundTrips<Transcript>(body);
    // From here on the models are only decoded, not written back and compared.
    decodes<WorkspaceDetail>(body);
    decodes<AuthResponse>(body);
    decodes<TokenPair>(body);
    decodes<Paginated<Workspace>>(body);
    decodes<Paginated<Room>>(body);
    decodes<Paginated<ChatMessage::Wire>>(body);
    decodes<Paginated<Transcript>>(body);
    decodes<TranscriptDetail>(body);
    decodes<KnockResult>(body);
    decodes<RecordingResult>(body);
    decodes<SlackStatus>(body);
    decodes<NotionStatus>(body);
    decodes<AuthorizeURL>(body);
    notionPagesDecode(body);
    return 0;
}
