/*
 * Allocates a string through GLib and drops its only pointer, leaving the block unfreed.
 */
#include <glib.h>

#include <cstdio>
#include <cstring>

namespace {

[[gnu::noinline]] void leakThroughGLib()
{
    char *text = g_strdup_printf("kept by nobody %d", 1);
    std::printf("%zu\n", std::strlen(text));
}

} // namespace

int main()
{
    leakThroughGLib();
    return 0;
}
