#pragma once
// The recently used project files, newest first, in the per-user store under
// "Software\ZOV\Ulvenor\Projects" as "LastProject_0" .. "LastProject_4". Every change is
// written to disk at once: the editor's test run starts a second program that reads entry 0.

#include <QString>

constexpr int RecentProjectCount = 5;

// Entry n (0 newest .. 4); empty when it is missing, unreadable or n is out of range.
QString ReadRecentProject(int n);

// Puts the path first. Older copies of the same text (letter case counts) disappear, gaps
// close up and a sixth entry falls off, in one write of the store. An empty path changes
// nothing. A failed write (or a store that cannot be read) is logged and gives false with
// *error; the store is left as it was.
bool AddRecentProject(const QString &path, QString *error = nullptr);
