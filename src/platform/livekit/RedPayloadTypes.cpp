/*
 * Types found in a description are set as bits in two atomic words and never cleared, so one
 * thread can look types up while another learns more, without a lock.
 */
#include "platform/livekit/RedPayloadTypes.h"

#include <QRegularExpression>

void RedPayloadTypes::learnFrom(const QString &sdp)
{
    static const QRegularExpression redMap(QStringLiteral("^a=rtpmap:(\\d{1,3}) red/"),
                                           QRegularExpression::MultilineOption
                                               | QRegularExpression::CaseInsensitiveOption);
    for (QRegularExpressionMatchIterator found = redMap.globalMatch(sdp); found.hasNext();) {
        const int payloadType = found.next().captured(1).toInt();
        if (payloadType < 128) {
            // Type 111 sets bit 47 of the second word.
            m_bits[std::size_t(payloadType / 64)].fetch_or(quint64(1) << (payloadType % 64));
        }
    }
}

bool RedPayloadTypes::contains(int payloadType) const
{
    return payloadType >= 0 && payloadType < 128
        && (m_bits[std::size_t(payloadType / 64)].load() >> (payloadType % 64) & 1) != 0;
}
