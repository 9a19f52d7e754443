#pragma once

#include <QIcon>

// The program's pictures.
namespace Pictures {
QIcon ProgramIcon();
// 0: the mark in red (no watchdog), 1: the mark in green (a watchdog attached).
QIcon TrayImage(int index);
} // namespace Pictures
