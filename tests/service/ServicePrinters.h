/*
 * Lets GoogleTest print an APIError readably when a check fails, with "none" for an absent code.
 */
#pragma once

#include "service/APIError.h"
#include "support/QtPrinters.h"

inline void PrintTo(const APIError &error, std::ostream *out)
{
    *out << "APIError(" << error.status() << ", \"" << error.message().toStdString() << "\", code "
         << error.code().value_or(QStringLiteral("none")).toStdString() << ')';
}
