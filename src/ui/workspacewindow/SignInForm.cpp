/*
 * Holds the typed email and password, decides whether they can be submitted, and builds and opens
 * web links. Field edits and the session's signing-in signal all lead to updateCanSubmit, which
 * caches the answer that submit checks before handing both values to the session. Links are
 * independent of that state: webLink extends a base address, and open passes on only what
 * isOpenable accepts.
 */
#include "ui/workspacewindow/SignInForm.h"

#include "foundation/AppEnvironment.h"

#include <QDesktopServices>
#include <QHostAddress>

namespace {

bool isSpaceOrTab(QChar character)
{
    return character == QLatin1Char(' ') || character == QLatin1Char('\t');
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

SignInForm::SignInForm(QObject *parent)
    : QObject(parent)
    , m_webBaseURL(AppEnvironment::webBaseURL())
{
}

void SignInForm::setSession(AuthSession *session)
{
    if (session == m_session) {
        return;
    }
    if (m_session) {
        // Otherwise the old session's changes would still reach this form.
        disconnect(m_session, nullptr, this, nullptr);
    }
    m_session = session;
    if (m_session) {
        connect(m_session, &AuthSession::isSigningInChanged, this, &SignInForm::updateCanSubmit);
    }
    emit sessionChanged();
    updateCanSubmit();
}

void SignInForm::setEmail(const QString &email)
{
    if (email != m_email) {
        m_email = email;
        emit emailChanged();
        updateCanSubmit();
    }
}

void SignInForm::setPassword(const QString &password)
{
    if (password != m_password) {
        m_password = password;
        emit passwordChanged();
        updateCanSubmit();
    }
}

void SignInForm::setWebBaseURL(const QUrl &url)
{
    if (url != m_webBaseURL) {
        m_webBaseURL = url;
        emit webBaseURLChanged();
    }
}

bool SignInForm::canSubmit(const QString &email, const QString &password, bool isSigningIn)
{
    // all_of is true for an empty range, so an empty email and one of blanks both count as
    // missing. A password of spaces is accepted.
    const bool hasEmail = !std::all_of(email.begin(), email.end(), isSpaceOrTab);
    return hasEmail && !password.isEmpty() && !isSigningIn;
}

bool SignInForm::canSubmit() const
{
    return m_canSubmit;
}

QUrl SignInForm::webLink(const QUrl &base, const QString &component)
{
    QUrl link = base;
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    // The component is encoded to stay one path segment: "a/b" becomes "a%2Fb". TolerantMode keeps
    // such escapes, where the default mode would encode the percent sign again.
    link.setPath(path + QString::fromLatin1(QUrl::toPercentEncoding(component)), QUrl::TolerantMode);
    return link;
}

bool SignInForm::isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Plain http is accepted only for this machine itself; other hosts need https.
    return url.isValid()
        && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())));
}

void SignInForm::submit()
{
    // Needs its own session check, because canSubmit can be true without a session: none counts as
    // not signing in.
    if (!m_session || !canSubmit()) {
        return;
    }
    m_session->startSignIn(m_email, m_password);
}

void SignInForm::open(const QUrl &url) const
{
    if (isOpenable(url)) {
        QDesktopServices::openUrl(url);
    }
}

void SignInForm::updateCanSubmit()
{
    const bool can = canSubmit(m_email, m_password, m_session && m_session->isSigningIn());
    // Signals only when the answer flips, not on each keystroke.
    if (can != m_canSubmit) {
        m_canSubmit = can;
        emit canSubmitChanged();
    }
}
