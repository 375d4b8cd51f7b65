#include "support/ProcessFootprint.h"

#include <QDir>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count; g++ ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

int entriesIn(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace

ProcessFootprint ProcessFootprint::now()
{
    ProcessFootprint footprint;
    footprint.threads = entriesIn(QStringLiteral("/proc/self/task"));
    footprint.descriptors = entriesIn(QStringLiteral("/proc/self/fd"));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    footprint.heapBytes = qint64(__sanitizer_get_current_allocated_bytes());
#else
    footprint.heapBytes = qint64(mallinfo2().uordblks);
#endif
    return footprint;
}
