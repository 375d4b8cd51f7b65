#pragma once

#include "transcripts/TranscriptDetail.h"

#include <QString>

#include <optional>

class Localization;

// What the transcript views copy.
enum class TranscriptCopyKind { transcript, summary };

namespace TranscriptCopyText {

// The plain text of the transcript (dates in the system's locale) or of its
// summary; none when the detail carries no summary.
std::optional<QString> of(const TranscriptDetail &detail, TranscriptCopyKind kind, const Localization &l);

} // namespace TranscriptCopyText
