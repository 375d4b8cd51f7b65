#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

// Hands an endpoint the access token for its next request, refreshing it first
// when needed. Its failure (a RefreshFailure) reaches the endpoint's caller
// unchanged, and nothing is sent.
using AccessTokenProvider = std::function<QCoro::Task<QString>()>;

// The presence socket's provider: with forceRefresh the held token is dropped
// first, so that the token handed out is a freshly refreshed one.
using ForcingAccessTokenProvider = std::function<QCoro::Task<QString>(bool forceRefresh)>;
