/*
 * Checks the sign-in form's rules through static functions, without showing the form: when it may
 * be submitted, how links to the web pages are built from a configured base address, and which
 * addresses may be opened. Each rule is a table of inputs with the expected answer.
 */
#include "ui/workspacewindow/SignInForm.h"

#include <gtest/gtest.h>

TEST(SignInForm, MaySubmitWithAnEmailBeyondSpacesAndTabsAndAnyPassword)
{
    // Spaces and tabs do not count as an email, but a line break does, so the trimming is narrower
    // than trimming all white space. A password is never trimmed: a single space is enough. A
    // sign-in under way blocks another.
    const struct
    {
        const char *email;
        const char *password;
        bool isSigningIn;
        bool canSubmit;
    } cases[] = {
        {"a@b.c", "x", false, true}, {"  a@b.c  ", "x", false, true}, {" \t ", "x", false, false},
        {"", "x", false, false},     {"\n", "x", false, true},        {"a@b.c", " ", false, true},
        {"a@b.c", "", false, false}, {"a@b.c", "x", true, false},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(
            SignInForm::canSubmit(QString::fromUtf8(entry.email), QString::fromUtf8(entry.password), entry.isSigningIn),
            entry.canSubmit)
            << "email \"" << entry.email << "\" password \"" << entry.password << "\"";
    }
}

TEST(SignInForm, AppendsTheLinkAsOnePathComponentKeepingTheBasePath)
{
    // One slash joins the two whether or not the base ends in one, and the base's own path stays.
    // A query stays behind the new path: "/web?x=1" becomes "/web/forgot?x=1".
    const struct
    {
        const char *base;
        const char *link;
    } cases[] = {
        {"https://plendix.com", "https://plendix.com/forgot"},
        {"https://plendix.com/", "https://plendix.com/forgot"},
        {"https://example.com/app", "https://example.com/app/forgot"},
        {"https://example.com/app/", "https://example.com/app/forgot"},
        {"http://127.0.0.1:8787/web?x=1", "http://127.0.0.1:8787/web/forgot?x=1"},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(SignInForm::webLink(QUrl(QString::fromUtf8(entry.base)), QStringLiteral("forgot")).toString(),
                  QString::fromUtf8(entry.link))
            << entry.base;
    }
}

TEST(SignInForm, OpensOnlyHttpsOrHttpToThisComputer)
{
    const struct
    {
        const char *url;
        bool openable;
    } cases[] = {
        {"https://plendix.com/register", true}, {"http://127.0.0.1:8787/register", true},
        {"http://localhost/register", true},    {"http://[::1]/register", true},
        {"http://plendix.com/register", false}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},         {"", false},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(SignInForm::isOpenable(QUrl(QString::fromUtf8(entry.url))), entry.openable) << entry.url;
    }
}
