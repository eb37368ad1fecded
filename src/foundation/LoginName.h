#pragma once
#include <QString>

// Login name of the process's effective user, blanks trimmed; empty when there is none.
QString loginName();
