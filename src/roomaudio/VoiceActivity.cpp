/*
 * Tracks since when the level has been above or not above the threshold, and flips the flag once
 * that run is long enough.
 */
#include "roomaudio/VoiceActivity.h"

bool VoiceActivity::update(double levelDbFs, Clock::time_point now)
{
    // A single level on the other side of the threshold breaks the run.
    if (levelDbFs > thresholdDbFs) {
        m_belowSince.reset();
        if (!m_aboveSince) {
            m_aboveSince = now;
        }
    } else {
        m_aboveSince.reset();
        if (!m_belowSince) {
            m_belowSince = now;
        }
    }

    if (m_isSpeaking) {
        // Below since 1000 ms, speech ends on the first update at 1800 ms or later.
        if (m_belowSince && now - *m_belowSince >= stopAfter) {
            m_isSpeaking = false;
            return true;
        }
        return false;
    }
    if (m_aboveSince && now - *m_aboveSince >= startAfter) {
        m_isSpeaking = true;
        return true;
    }
    return false;
}
