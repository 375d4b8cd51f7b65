#pragma once

// What the program's terminal shows: messages that need someone's attention.
// The program's own lines (Log) all stay in the log file, and reach the
// terminal only when asked for, with QT_LOGGING_RULES="plendix.*.info=true".
// Qt Multimedia's warning that no sound server answers, which a computer
// without one gives at every start, becomes such a line of category audio.
namespace ConsoleMessages {

// Once, before anything logs.
void install();

} // namespace ConsoleMessages
