#pragma once

#include <QList>

#include <sys/types.h>

// What a running program uses, read from /proc: a program may be a tree of
// processes (a browser's renderer, GPU and utility processes under its
// first), so each figure covers the process and all its descendants alive
// at the moment it is read.
namespace ProcessUsage {

// The process and every descendant alive now.
QList<pid_t> treeOf(pid_t root);
// CPU seconds (user and system, every thread) the tree has used so far.
double cpuSeconds(pid_t root);
// The tree's proportional set size in mebibytes: the memory it holds, with
// pages shared among processes split between them, so that a browser's
// processes are not charged its libraries once each.
double memoryMebibytes(pid_t root);

} // namespace ProcessUsage
