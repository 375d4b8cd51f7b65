#pragma once

#include "settings/IntegrationModels.h"
#include "settings/IntegrationsAPI.h"
#include "ui/settingswindow/NotionPageListModel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

// The integrations tab: what the service last said of the user's Slack and
// Notion integrations, and the actions on them. All state lives on the
// service; the pane keeps only its last reading. It does not learn of a
// connection finished in the browser until it loads again, and it reports
// no failure but that of the Notion status.
class IntegrationsPaneModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings view")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSlackConnected READ isSlackConnected NOTIFY changed)
    Q_PROPERTY(bool isNotionConfigured READ isNotionConfigured NOTIFY changed)
    Q_PROPERTY(bool isNotionConnected READ isNotionConnected NOTIFY changed)
    Q_PROPERTY(QString notionBadge READ notionBadge NOTIFY changed)
    Q_PROPERTY(bool showsNotionWarning READ showsNotionWarning NOTIFY changed)
    Q_PROPERTY(bool showsNoneCard READ showsNoneCard NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool isPickingTarget READ isPickingTarget NOTIFY changed)
    Q_PROPERTY(QString currentTargetTitle READ currentTargetTitle NOTIFY changed)
    Q_PROPERTY(bool hasPages READ hasPages NOTIFY changed)
    Q_PROPERTY(NotionPageListModel *pages READ pages CONSTANT)

public:
    static inline const QString kLoadFailure = QStringLiteral("Could not load your integrations.");

    IntegrationsPaneModel(IntegrationsAPI api, std::function<void(const QUrl &)> openURL, QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    bool isSlackConnected() const { return m_slack && m_slack->connected; }
    bool isNotionConfigured() const { return m_notionConfigured; }
    bool isNotionConnected() const { return m_notion && m_notion->connected; }
    // Empty when no badge shows.
    QString notionBadge() const;
    // A connected integration whose last export failed; the failure's own
    // text is not shown.
    bool showsNotionWarning() const { return isNotionConnected() && m_notion->lastError.has_value(); }
    bool showsNoneCard() const { return !m_notionConfigured && !m_slack; }
    QString error() const { return m_error.value_or(QString()); }
    bool isPickingTarget() const { return m_isPickingTarget; }
    // The chosen page's title while the loaded list holds it, else the
    // automatic-target text.
    QString currentTargetTitle() const;
    bool hasPages() const { return !m_pageList.isEmpty(); }
    NotionPageListModel *pages() { return &m_pages; }
    const std::optional<QString> &target() const { return m_target; }

    // Reads both statuses again, one after the other.
    Q_INVOKABLE void load();
    Q_INVOKABLE void connectSlack();
    Q_INVOKABLE void connectNotion();
    Q_INVOKABLE void disconnectSlack();
    Q_INVOKABLE void disconnectNotion();
    // Opens or closes the page list; opening asks the service for the pages.
    Q_INVOKABLE void toggleTargetPicker();
    Q_INVOKABLE void chooseTarget(const QString &pageId);

signals:
    void changed();

private:
    enum class Integration { slack, notion };

    static QCoro::Task<> loading(QPointer<IntegrationsPaneModel> self, IntegrationsAPI api);
    static QCoro::Task<> connecting(QPointer<IntegrationsPaneModel> self, IntegrationsAPI api, Integration which);
    static QCoro::Task<> disconnecting(QPointer<IntegrationsPaneModel> self, IntegrationsAPI api, Integration which);
    static QCoro::Task<> loadingPages(QPointer<IntegrationsPaneModel> self, IntegrationsAPI api);
    static QCoro::Task<> settingTarget(IntegrationsAPI api, QString pageId);
    void showPages(const QList<NotionPage> &pages);

    IntegrationsAPI m_api;
    std::function<void(const QUrl &)> m_openURL;
    std::optional<SlackStatus> m_slack;
    std::optional<NotionStatus> m_notion;
    bool m_notionConfigured = true;
    QList<NotionPage> m_pageList;
    NotionPageListModel m_pages;
    bool m_isLoading = true;
    bool m_isReading = false;
    bool m_isPickingTarget = false;
    std::optional<QString> m_error;
    std::optional<QString> m_target;
};
