// Bad input from logic (a zero direction, a non-finite value, a handle that names nothing) gets a defined
// answer from the entry and one line of debug output per entry, so that a logic fault repeated every frame
// does not flood the report.
#pragma once

// Prints "logic API: <entry>: <what>" the first time an entry reports; later reports of it are dropped.
void ApiReportOnce(const char* entry, const char* what);
// Lets every entry report again (tests).
void ApiForgetReports();
