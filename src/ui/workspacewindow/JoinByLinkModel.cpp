/*
 * Takes a room link from typed text or the clipboard and opens it through the screen. Both ways
 * use the same parser, so the clipboard fills the field only with text that parses as a room link.
 * submit() shows a parse failure at once; otherwise a coroutine waits for the screen's answer,
 * then shows its error or closes the dialog.
 */
#include "ui/workspacewindow/JoinByLinkModel.h"

#include "foundation/Localization.h"
#include "foundation/Whitespace.h"
#include "links/DeepLinkFailure.h"
#include "links/DeepLinkParser.h"

JoinByLinkModel::JoinByLinkModel(QObject *parent)
    : QObject(parent)
{
}

void JoinByLinkModel::setScreen(WorkspaceScreenModel *screen)
{
    if (m_screen != screen) {
        m_screen = screen;
        emit screenChanged();
    }
}

void JoinByLinkModel::setText(const QString &text)
{
    if (m_text != text) {
        m_text = text;
        emit textChanged();
        // An error belongs to the text it was given for, so new text clears it.
        setErrorText({});
    }
}

bool JoinByLinkModel::canSubmit() const
{
    return !trimSpacesAndTabs(m_text).isEmpty();
}

void JoinByLinkModel::fillFromClipboard()
{
    // pastedText is tested before the call because it may be unset.
    if (!m_screen || !m_screen->inputs() || !m_screen->inputs()->pastedText) {
        return;
    }
    const QString pasted = m_screen->inputs()->pastedText();
    if (!pasted.isEmpty() && DeepLinkParser::roomRoute(pasted)) {
        setText(pasted.trimmed());
    }
}

void JoinByLinkModel::submit()
{
    const QString text = trimSpacesAndTabs(m_text);
    // While a link is opening, another submit does nothing.
    if (text.isEmpty() || m_isOpening || !m_screen || !m_screen->inputs()) {
        return;
    }
    const std::optional<DeepLinkRoute> route = DeepLinkParser::roomRoute(text);
    if (!route) {
        setErrorText(
            DeepLinkFailure::of(DeepLinkFailure::Kind::notARoomLink).text(*m_screen->inputs()->localization()));
        return;
    }
    // Set before the request is made, so that a repeated submit is turned away from here on.
    setOpening(true);
    openRoute(this, m_screen->open(*route));
}

QCoro::Task<> JoinByLinkModel::openRoute(QPointer<JoinByLinkModel> self, QCoro::Task<std::optional<QString>> request)
{
    const std::optional<QString> error = co_await std::move(request);
    // The wait may outlast the model, so self is checked before any use.
    if (!self) {
        co_return;
    }
    self->setOpening(false);
    if (error) {
        self->setErrorText(*error);
    } else if (self->m_screen) {
        self->m_screen->setJoiningByLink(false);
    }
}

void JoinByLinkModel::setErrorText(const QString &text)
{
    if (m_errorText != text) {
        m_errorText = text;
        emit errorTextChanged();
    }
}

void JoinByLinkModel::setOpening(bool opening)
{
    if (m_isOpening != opening) {
        m_isOpening = opening;
        emit isOpeningChanged();
    }
}
