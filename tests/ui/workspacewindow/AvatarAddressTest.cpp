/*
 * Runs picture keys through AvatarAddress::resolve() and checks the address that comes back, or
 * nullopt where the key is refused. The API's address is passed in with each key: relative paths
 * are joined to it, while a full address has to qualify by its scheme and host.
 */
#include "ui/kit/AvatarAddress.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(AvatarAddress, FetchesOnlyWebPicturesAndPathsOnTheAPIsOrigin)
{
    struct Case
    {
        std::optional<QString> key;
        const char *address; // none: the monogram shows
    };
    // The trailing slash matters: a relative path replaces what follows the last slash, so
    // avatars/u1.png lands under /v1/, while /avatars/u1.png starts from the root of the host.
    const QUrl httpsAPI(QStringLiteral("https://api.plendix.test/v1/"));
    const Case cases[] = {
        {QStringLiteral("https://cdn.example.com/a.png"), "https://cdn.example.com/a.png"},
        {QStringLiteral("HTTPS://cdn.example.com/a.png"), "https://cdn.example.com/a.png"},
        {QStringLiteral("data:image/png;base64,iVBORw0KGgo="), "data:image/png;base64,iVBORw0KGgo="},
        {QStringLiteral("/avatars/u1.png"), "https://api.plendix.test/avatars/u1.png"},
        {QStringLiteral("avatars/u1.png"), "https://api.plendix.test/v1/avatars/u1.png"},
        {QStringLiteral("http://127.0.0.1:8080/a.png"), "http://127.0.0.1:8080/a.png"},
        {QStringLiteral("http://localhost/a.png"), "http://localhost/a.png"},
        // Refused: other schemes, plain http elsewhere, hosts by the back door.
        {QStringLiteral("http://cdn.example.com/a.png"), nullptr},
        {QStringLiteral("file:///etc/passwd"), nullptr},
        {QStringLiteral("qrc:/qt/qml/Plendix/Kit/secret.png"), nullptr},
        {QStringLiteral("//other.host/x.png"), nullptr},
        {QStringLiteral("blob:https://app.example.com/1234"), nullptr},
        {QStringLiteral("data:text/html,<script>"), nullptr},
        {QStringLiteral("javascript:alert(1)"), nullptr},
        {QStringLiteral("ftp://cdn.example.com/a.png"), nullptr},
        {QStringLiteral("https:///nohost.png"), nullptr},
        {QStringLiteral("https://exa mple.com/a.png"), nullptr},
        {QString(), nullptr},
        {std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> address = AvatarAddress::resolve(c.key, httpsAPI);
        const std::string key = c.key.value_or(QStringLiteral("<none>")).toStdString();
        if (c.address) {
            ASSERT_TRUE(address.has_value()) << key;
            // The address is compared fully encoded; the upper-case HTTPS key shows that the
            // scheme comes out in lower case.
            EXPECT_EQ(address->toString(QUrl::FullyEncoded), QString::fromUtf8(c.address)) << key;
        } else {
            EXPECT_EQ(address, std::nullopt) << key;
        }
    }
}

TEST(AvatarAddress, RelativePathsOnALoopbackServiceStayThere)
{
    const QUrl loopbackAPI(QStringLiteral("http://127.0.0.1:4010/"));
    EXPECT_EQ(AvatarAddress::resolve(QStringLiteral("/a/u1.png"), loopbackAPI),
              QUrl(QStringLiteral("http://127.0.0.1:4010/a/u1.png")));
    // A leading double slash names a host and not a path, so joining it would keep the API's http
    // scheme but leave its host.
    EXPECT_EQ(AvatarAddress::resolve(QStringLiteral("//evil.example/a.png"), loopbackAPI), std::nullopt);
}

} // namespace
