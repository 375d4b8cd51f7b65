/*
 * Names both people of a call, the factories' default.
 */
#include "BenchedCall.h"

const QStringList &BenchedCall::everyone()
{
    // Static, so the returned reference outlives the call.
    static const QStringList people {QStringLiteral("alice"), QStringLiteral("bob")};
    return people;
}
