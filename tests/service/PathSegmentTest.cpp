/*
 * Pins down, with tables of input and output, how text is percent-encoded for one path segment and
 * for one query value. The two keep different characters: the path leaves & = + as they are and
 * encodes / and ; while the query value does the reverse.
 */
#include "service/PathSegment.h"
#include "service/QueryValue.h"
#include "service/ServicePrinters.h"

#include <gtest/gtest.h>

namespace {

struct EncodingCase
{
    const char *value;
    const char *expected;
};

TEST(PathSegment, KeepsThePathSetAndEncodesEverythingThatCouldLeaveTheSegment)
{
    // A percent sign is itself encoded, so text that is already encoded gets a second layer: %2F
    // becomes %252F.
    const EncodingCase cases[] = {
        {"r1", "r1"},
        {"clx9z0abc-DEF_1.2~", "clx9z0abc-DEF_1.2~"},
        {"a&b=c+d!$'()*,:@", "a&b=c+d!$'()*,:@"},
        {"my team", "my%20team"},
        {"\xc3\xbc", "%C3%BC"},
        {"a/b", "a%2Fb"},
        {"a?b", "a%3Fb"},
        {"a#b", "a%23b"},
        {"50%", "50%25"},
        {"a;b", "a%3Bb"},
        {"...", "..."},
        {"..%2F..%2Frooms%2FR%2Frecording%2Fstop%3F", "..%252F..%252Frooms%252FR%252Frecording%252Fstop%253F"},
        {"../../rooms/R/recording/stop?", "..%2F..%2Frooms%2FR%2Frecording%2Fstop%3F"},
    };
    for (const EncodingCase &c : cases) {
        EXPECT_EQ(PathSegment::encode(QString::fromUtf8(c.value)), QString::fromUtf8(c.expected)) << c.value;
    }
}

TEST(PathSegment, RefusesValuesThatNameAnotherResource)
{
    // Dots are kept by the encoder, as "..." shows, so . and .. would reach the URL unchanged and
    // be resolved as the current or parent path.
    for (const char *value : {"", ".", ".."}) {
        try {
            PathSegment::encode(QString::fromUtf8(value));
            ADD_FAILURE() << "accepted \"" << value << '"';
        } catch (const APIError &error) {
            EXPECT_EQ(error, APIError(0, QStringLiteral("Malformed path segment: \"%1\"").arg(QLatin1String(value))));
        }
    }
}

TEST(QueryValue, EncodesWhatWouldEndTheValueAndKeepsTheQuerySet)
{
    // An empty value is fine here, unlike in a path segment. A plus is encoded because form
    // decoding reads it as a space.
    const EncodingCase cases[] = {
        {"abc123", "abc123"},
        {"a&b", "a%26b"},
        {"k=v", "k%3Dv"},
        {"a+b", "a%2Bb"},
        {"what?", "what%3F"},
        {"a b", "a%20b"},
        {"2026/01:x-y~z_.", "2026/01:x-y~z_."},
        {"!$'()*,;@", "!$'()*,;@"},
        {"#%", "%23%25"},
        {"\xc3\xbc", "%C3%BC"},
        {"", ""},
    };
    for (const EncodingCase &c : cases) {
        EXPECT_EQ(QueryValue::encode(QString::fromUtf8(c.value)), QString::fromUtf8(c.expected)) << c.value;
    }
}

} // namespace
