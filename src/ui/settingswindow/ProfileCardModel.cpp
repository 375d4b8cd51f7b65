/*
 * Shows the signed-in user's avatar and runs the upload and removal of it. The user is read from
 * the session on demand, so userChanged is what makes bindings look again. Both tasks are static
 * coroutines that hold the card and the session through QPointers and check them after each wait;
 * the busy flag, set before a task starts and cleared on its way out, keeps a second one from
 * starting.
 */
#include "ui/settingswindow/ProfileCardModel.h"

#include "settings/AvatarPicker.h"
#include "ui/kit/AvatarAddress.h"

namespace {

const QString kUploadKey = QStringLiteral("settings.profile.upload");
const QString kReplaceKey = QStringLiteral("settings.profile.replace");
const QString kUnsupportedFormatKey = QStringLiteral("settings.profile.unsupportedFormat");
const QString kTooLargeKey = QStringLiteral("settings.profile.tooLarge");
const QString kUploadFailedKey = QStringLiteral("settings.profile.uploadFailed");

} // namespace

ProfileCardModel::ProfileCardModel(QObject *parent)
    : QObject(parent)
{
}

void ProfileCardModel::setSession(AuthSession *session)
{
    if (m_session == session) {
        return;
    }
    // On the first call the handle is still default-made, and disconnecting it does nothing.
    disconnect(m_stateConnection);
    m_session = session;
    if (session) {
        m_stateConnection = connect(session, &AuthSession::stateChanged, this, &ProfileCardModel::followAccount);
    }
    // The id that followAccount compares with at the next state change.
    m_accountId = accountId();
    emit sessionChanged();
    emit userChanged();
}

// An upload's error belongs to the account it was made for: the next account
// signed in starts without it.
void ProfileCardModel::followAccount()
{
    // State changes that keep the same id leave the error standing; they still announce the user,
    // whose name or avatar may differ.
    const QString now = accountId();
    if (now != m_accountId) {
        m_accountId = now;
        setErrorKey(QString());
    }
    emit userChanged();
}

QString ProfileCardModel::accountId() const
{
    const User *signedIn = user();
    return signedIn ? signedIn->id : QString();
}

QString ProfileCardModel::pictureTypes()
{
    return AvatarPicker::typeNames();
}

void ProfileCardModel::setAvatars(AvatarService *avatars)
{
    if (m_avatars == avatars) {
        return;
    }
    m_avatars = avatars;
    emit avatarsChanged();
    // avatarAddress is built on the service's base URL but notifies through userChanged, so a new
    // service must raise that signal too.
    emit userChanged();
}

const User *ProfileCardModel::user() const
{
    if (!m_session || !m_session->state().user()) {
        return nullptr;
    }
    // Points into the session's state: use it at once and don't keep it across a state change or a
    // co_await.
    return &*m_session->state().user();
}

bool ProfileCardModel::hasUser() const
{
    return user() != nullptr;
}

QString ProfileCardModel::displayName() const
{
    const User *signedIn = user();
    return signedIn ? signedIn->displayName() : QString();
}

QUrl ProfileCardModel::avatarAddress() const
{
    const User *signedIn = user();
    // An empty address stands for no user, no service or an avatar address that doesn't resolve.
    if (!signedIn || !m_avatars) {
        return {};
    }
    return AvatarAddress::resolve(signedIn->avatarUrl, m_avatars->apiBaseURL()).value_or(QUrl());
}

bool ProfileCardModel::hasAvatar() const
{
    const User *signedIn = user();
    return signedIn && signedIn->avatarUrl.has_value();
}

QString ProfileCardModel::primaryButtonKey() const
{
    return hasAvatar() ? kReplaceKey : kUploadKey;
}

QString ProfileCardModel::failureKey(const std::exception_ptr &failure)
{
    // Rethrowing is how the type inside an exception_ptr is reached. Whatever isn't a pick failure
    // of the two kinds below ends at the general upload text.
    try {
        std::rethrow_exception(failure);
    } catch (const AvatarPicker::Failure &pick) {
        switch (pick.kind()) {
        case AvatarPicker::Failure::Kind::notAnImage: return kUnsupportedFormatKey;
        case AvatarPicker::Failure::Kind::tooLargeEvenWhenScaled: return kTooLargeKey;
        }
    } catch (...) {
    }
    return kUploadFailedKey;
}

bool ProfileCardModel::canStart() const
{
    return !m_isBusy && m_session && m_avatars;
}

void ProfileCardModel::pickAvatar()
{
    if (!canStart()) {
        return;
    }
    // Set before the call because a QCoro task runs at once up to its first real wait. One that
    // finished straight away would otherwise clear the flag first and leave the card busy for
    // good.
    setBusy(true);
    // The account id is passed along as it stands now, so the task can later tell whether another
    // account has taken over.
    upload(QPointer(this), m_session, m_avatars->picker(), m_avatars->api(), m_accountId);
}

void ProfileCardModel::removeAvatar()
{
    if (!canStart()) {
        return;
    }
    setBusy(true);
    remove(QPointer(this), m_session, m_avatars->api());
}

QCoro::Task<> ProfileCardModel::upload(QPointer<ProfileCardModel> self, QPointer<AuthSession> session,
                                       AvatarService::Picker picker, WorkspacesAPI api, QString accountId)
{
    std::exception_ptr failure;
    try {
        std::optional<QString> payload;
        if (picker) {
            payload = co_await picker();
        }
        // With no picker or no picture chosen, the task ends without calling the service, and an
        // earlier error stays.
        if (!payload) {
            if (self) {
                self->setBusy(false);
            }
            co_return;
        }
        co_await api.setAvatar(*payload);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            // If account A starts an upload and B is signed in when it fails, B sees no error; the
            // busy flag is cleared either way.
            if (self->m_accountId == accountId) {
                self->setErrorKey(failureKey(failure));
            }
            self->setBusy(false);
        }
        co_return;
    }
    // The user is read again while the card is still busy, so the next task can't start before
    // that is done.
    if (session) {
        co_await session->refreshUser();
    }
    if (self) {
        self->setErrorKey(QString());
        self->setBusy(false);
    }
}

QCoro::Task<> ProfileCardModel::remove(QPointer<ProfileCardModel> self, QPointer<AuthSession> session,
                                       WorkspacesAPI api)
{
    try {
        co_await api.removeAvatar();
    } catch (...) {
        // The re-read user shows whether the avatar is still there.
    }
    if (session) {
        co_await session->refreshUser();
    }
    // Removal never touches the error key, whether it worked or not.
    if (self) {
        self->setBusy(false);
    }
}

void ProfileCardModel::setBusy(bool isBusy)
{
    if (m_isBusy != isBusy) {
        m_isBusy = isBusy;
        emit isBusyChanged();
    }
}

void ProfileCardModel::setErrorKey(const QString &key)
{
    if (m_errorKey != key) {
        m_errorKey = key;
        emit errorKeyChanged();
    }
}
