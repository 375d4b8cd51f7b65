// The benchmarked call with one person on each client: alice on Plendix's
// engine, bob on LiveKit's JavaScript SDK. What each receives is what the one
// client makes of what the other sends, which a call on one client alone
// cannot show.
#include "BenchedCall.h"

namespace {

class MixedCall : public BenchedCall
{
public:
    explicit MixedCall(bool plendixSendsRed)
        : m_plendix(BenchedCall::plendix({QStringLiteral("alice")}, plendixSendsRed))
    {
    }

    bool open(MediaServerDouble &server, const QList<QSslCertificate> &turnAuthority) override
    {
        return m_plendix->open(server, turnAuthority) && m_browser->open(server, turnAuthority);
    }

    void join(qint64 at) override
    {
        m_browser->join(at);
        m_plendix->join(at);
    }

    bool playing() override
    {
        // Both asked, for the browsers' lines are read as they are asked.
        const bool browser = m_browser->playing();
        return m_plendix->playing() && browser;
    }

    std::optional<GaveUp> gaveUp() override
    {
        // Both asked, as for playing().
        const std::optional<GaveUp> browser = m_browser->gaveUp();
        const std::optional<GaveUp> plendix = m_plendix->gaveUp();
        if (!browser || !plendix) {
            return std::nullopt;
        }
        return plendix->at >= browser->at ? plendix : browser;
    }

    std::optional<QHash<QString, PlayedMedia>> finish() override
    {
        std::optional<QHash<QString, PlayedMedia>> played = m_plendix->finish();
        const std::optional<QHash<QString, PlayedMedia>> browser = m_browser->finish();
        if (!played || !browser) {
            return std::nullopt;
        }
        played->insert(*browser);
        return played;
    }

private:
    std::unique_ptr<BenchedCall> m_plendix;
    std::unique_ptr<BenchedCall> m_browser = BenchedCall::livekitJs({QStringLiteral("bob")});
};

} // namespace

std::unique_ptr<BenchedCall> BenchedCall::mixed(bool plendixSendsRed)
{
    return std::make_unique<MixedCall>(plendixSendsRed);
}
