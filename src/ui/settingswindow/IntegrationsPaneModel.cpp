/*
 * Runs the pane's service requests as coroutines and keeps their answers for display. The
 * coroutines are static and hold their own copy of the API, because the pane may be destroyed
 * while one waits; those that return to the pane hold it by QPointer and test it after waiting.
 * Changes to the shown state are announced through the single changed signal.
 */
#include "ui/settingswindow/IntegrationsPaneModel.h"

#include "service/APIError.h"
#include "ui/kit/ViewLocalization.h"

IntegrationsPaneModel::IntegrationsPaneModel(IntegrationsAPI api, std::function<void(const QUrl &)> openURL,
                                             QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_openURL(std::move(openURL))
{
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &IntegrationsPaneModel::changed);
}

QString IntegrationsPaneModel::notionBadge() const
{
    if (!isNotionConnected()) {
        return {};
    }
    const ViewLocalization &texts = *ViewLocalization::shared();
    // A workspace whose name is missing or empty gets the plain connected text, not a sentence
    // with a gap in it.
    if (m_notion->workspaceName && !m_notion->workspaceName->isEmpty()) {
        return texts.formatted(QStringLiteral("settings.notion.connectedTo"), {*m_notion->workspaceName});
    }
    return texts.lookUp(QStringLiteral("settings.notion.connected"));
}

QString IntegrationsPaneModel::currentTargetTitle() const
{
    // A target that is not among the loaded pages, as before the first list arrives, also ends at
    // the automatic title.
    for (const NotionPage &page : m_pageList) {
        if (m_target && page.id == *m_target) {
            return page.title;
        }
    }
    return ViewLocalization::shared()->lookUp(QStringLiteral("settings.notion.targetAuto"));
}

// The pane asks when it is made and again when its window shows, which is
// one showing when the settings open on this tab: one reading serves both.
void IntegrationsPaneModel::load()
{
    // A QCoro task starts running at once and loading sets m_isReading before its first wait, so a
    // second call straight after this one is turned away.
    if (!m_isReading) {
        loading(this, m_api);
    }
}

void IntegrationsPaneModel::connectSlack()
{
    connecting(this, m_api, Integration::slack);
}

void IntegrationsPaneModel::connectNotion()
{
    connecting(this, m_api, Integration::notion);
}

void IntegrationsPaneModel::disconnectSlack()
{
    disconnecting(this, m_api, Integration::slack);
}

void IntegrationsPaneModel::disconnectNotion()
{
    disconnecting(this, m_api, Integration::notion);
}

void IntegrationsPaneModel::toggleTargetPicker()
{
    m_isPickingTarget = !m_isPickingTarget;
    emit changed();
    // The picker opens at once on the pages already held; each opening asks for them anew, and
    // closing asks for nothing.
    if (m_isPickingTarget) {
        loadingPages(this, m_api);
    }
}

void IntegrationsPaneModel::chooseTarget(const QString &pageId)
{
    m_isPickingTarget = false;
    // Choosing the current target again only closes the picker and sends no request.
    if (m_target == pageId) {
        emit changed();
        return;
    }
    // Shown as chosen at once, and kept even when the service refuses it.
    m_target = pageId;
    m_pages.show(m_pageList, m_target);
    emit changed();
    settingTarget(m_api, pageId);
}

QCoro::Task<> IntegrationsPaneModel::loading(QPointer<IntegrationsPaneModel> self, IntegrationsAPI api)
{
    // Nothing has been awaited yet, so self is still the live pane the caller passed.
    self->m_isLoading = true;
    self->m_isReading = true;
    emit self->changed();
    std::optional<SlackStatus> slack;
    try {
        slack = co_await api.slackStatus();
    } catch (...) {
        // A Slack status that cannot be read shows as not connected.
    }
    if (!self) {
        co_return;
    }
    self->m_slack = slack;
    // The outer optional says whether the service answered, the inner one whether it gave a
    // status. An answer without a status marks Notion as not configured and clears m_notion; a
    // failed request leaves both as they were and only sets the error.
    std::optional<std::optional<NotionStatus>> notion;
    std::optional<QString> failure;
    try {
        std::optional<NotionStatus> status = co_await api.notionStatus();
        notion.emplace(std::move(status));
    } catch (const APIError &error) {
        failure = error.message();
    } catch (...) {
        failure = kLoadFailure;
    }
    if (!self) {
        co_return;
    }
    if (notion) {
        self->m_notionConfigured = notion->has_value();
        self->m_notion = *notion;
    }
    // A successful reading has no failure, so this also clears an earlier error.
    self->m_error = failure;
    self->m_isLoading = false;
    self->m_isReading = false;
    emit self->changed();
}

QCoro::Task<> IntegrationsPaneModel::connecting(QPointer<IntegrationsPaneModel> self, IntegrationsAPI api,
                                                Integration which)
{
    std::optional<QUrl> address;
    try {
        if (which == Integration::slack) {
            address = co_await api.startSlackConnect();
        } else {
            address = co_await api.startNotionConnect();
        }
    } catch (...) {
        // Nothing to open; the card keeps its not-connected form.
    }
    if (self && address && self->m_openURL) {
        self->m_openURL(*address);
    }
}

QCoro::Task<> IntegrationsPaneModel::disconnecting(QPointer<IntegrationsPaneModel> self, IntegrationsAPI api,
                                                   Integration which)
{
    try {
        if (which == Integration::slack) {
            co_await api.disconnectSlack();
        } else {
            co_await api.disconnectNotion();
        }
    } catch (...) {
        // The reload below shows what the service still reports.
    }
    // Calls loading rather than load, so that a reading already under way, perhaps begun before
    // the disconnect, does not hold this one back.
    if (self) {
        co_await loading(self, api);
    }
}

QCoro::Task<> IntegrationsPaneModel::loadingPages(QPointer<IntegrationsPaneModel> self, IntegrationsAPI api)
{
    QList<NotionPage> pages;
    try {
        pages = co_await api.notionPages();
    } catch (...) {
        // A list that cannot be read shows like an empty one.
    }
    if (self) {
        self->showPages(pages);
    }
}

QCoro::Task<> IntegrationsPaneModel::settingTarget(IntegrationsAPI api, QString pageId)
{
    // Touches nothing of the pane, so it needs no pointer to it and may finish after the pane is
    // gone.
    try {
        co_await api.setNotionTarget(pageId);
    } catch (...) {
        // The pane keeps its choice whatever the service answers.
    }
}

void IntegrationsPaneModel::showPages(const QList<NotionPage> &pages)
{
    // The plain list is kept beside m_pages because chooseTarget shows it again with a new target
    // and currentTargetTitle searches it.
    m_pageList = pages;
    m_pages.show(m_pageList, m_target);
    emit changed();
}
