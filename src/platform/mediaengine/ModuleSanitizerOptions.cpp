// Linked into sanitized programs that load the media engine module. The
// module carries copies of the layers below the room, which the program's
// exported ones stand in for, so the sanitizer sees each such global
// registered twice at one address. Globals of one name and different sizes
// are still reported.
extern "C" const char *__asan_default_options()
{
    return "detect_odr_violation=1";
}
