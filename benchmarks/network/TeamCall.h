#pragma once

#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

// The two clients a team call is benchmarked with.
enum class TeamClient { plendix, sdk };

QString nameOf(TeamClient client);

// What one person received of another's camera over the measured span.
struct ReceivedCamera
{
    QString sender;
    double framesPerSecond = 0;
    // The size most of its frames had; empty when none came.
    QSize size;
};

struct TeamPersonResult
{
    QString identity;
    TeamClient client = TeamClient::plendix;
    double cores = 0; // CPU seconds per wall second, the whole program
    double memoryMebibytes = 0;
    double downlinkKilobits = 0; // per second, RTP the server sent it
    // One per other person; a camera that never came counts at 0 fps.
    QList<ReceivedCamera> received;
};

// Who is in a benchmarked call: the call's name in the table and its people.
struct TeamCallPlan
{
    QString name;
    QList<TeamClient> people;
};

struct TeamCallResult
{
    QString name;
    int people = 0;
    int bubbleSide = 0; // pixels
    int cores = 0; // the people's cores
    bool doubleSharesCores = false;
    double doubleCores = 0;
    double seconds = 0;
    QString load; // the load average as the measured span ended
    QList<TeamPersonResult> persons;

    QJsonObject toJson() const;
    static TeamCallResult fromJson(const QJsonObject &saved);
};

struct TeamCallSetup
{
    std::chrono::seconds warmUp {10};
    std::chrono::seconds measured {30};
    QList<int> peopleCores;
    QList<int> doubleCores;
    QString chromium;
    QString pictures; // none when empty
    QString logs; // each program's standard error goes there
};

// Runs one call through a media server double of its own: each Plendix
// person as a process of this program, the SDK people in Chromium, all on
// the people's cores and the double on its own; measures them over the
// measured span after the warm-up. Nothing when the call did not start
// (why goes to standard error).
std::optional<TeamCallResult> runTeamCall(const TeamCallPlan &plan, const TeamCallSetup &setup);
