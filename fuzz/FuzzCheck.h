#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property the parser promises that this input broke: the run stops here
// with the input kept, as it would for a crash.
#define FUZZ_CHECK(condition) ((condition) ? void() : FuzzCheck::fail(#condition, __FILE__, __LINE__))

namespace FuzzCheck {

[[noreturn]] inline void fail(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: broken property: %s\n", file, line, condition);
    std::abort();
}

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Outside text reaches the parsers as Qt decodes it from the wire.
inline QString text(const std::uint8_t *data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Parsers log what they drop; at thousands of inputs a second that would be
// all the harness does.
void quietLogging();

} // namespace FuzzCheck
