#pragma once

#include "PlayedMedia.h"

#include <QList>
#include <QString>

// One client's calls under one condition, as one row of the table: how
// many never started, and of each figure the median and the worst. Times to
// the first picture and sound are taken over every call (one that never
// came is the worst there is); the rest over the calls that started, whose
// media the figures describe.
class ConditionSummary
{
public:
    void add(const CallFigures &call) { m_calls.append(call); }
    // A call whose run went wrong (no figures): shown beside the row.
    void addError() { ++m_errors; }

    static void printHeader();
    void print(const char *condition, const char *client, bool blackout) const;
    // Behind a firewall: how many calls got through, their join time (to
    // both seeing and hearing each other), the ways they took, how many of
    // the connections to port 443 began with a TLS handshake, and for those
    // that never started, how long until both people were told so and what.
    static void printFirewallHeader();
    void printThroughFirewall(const char *condition, const char *client) const;

private:
    QList<CallFigures> m_calls;
    int m_errors = 0;
};
