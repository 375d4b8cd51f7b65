// The access tokens the service issues. The input is read twice: as the whole
// token text, and as the claims of a token built around it (base64url in the
// middle part), so mutations reach the claims' JSON directly. Parsing never
// fails loudly: a text that is no token gives none.
#include "FuzzCheck.h"

#include "service/AccessToken.h"

namespace {

void parses(const QString &raw)
{
    const std::optional<AccessToken> token = AccessToken::parse(raw);
    if (!token) {
        return;
    }
    FUZZ_CHECK(token->raw == raw);
    FUZZ_CHECK(token->expiresAt.isValid());
    FUZZ_CHECK(token->expiresAt.timeSpec() == Qt::UTC);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    parses(FuzzCheck::text(data, size));
    const QByteArray claims
        = FuzzCheck::bytes(data, size).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    parses(QStringLiteral("eyJhbGciOiJIUzI1NiJ9.%1.c2lnbmF0dXJl").arg(QString::fromLatin1(claims)));
    return 0;
}
