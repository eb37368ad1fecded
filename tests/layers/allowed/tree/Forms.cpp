// SPDX-License-Identifier: GPL-3.0-or-later
// What a core file may include: QtCore headers in every spelling the folder
// holds, the standard and system headers, its own and lower layers by any path.
#include "Own.h"
#include "tree/Own.h"
#include "../foundation/Base.h"
#include <foundation/Base.h>
#include "foundation/defaultPaths.h"
#include <QString>
#include <QtCore>
#include <QtCore/QString>
#include <QtCore/qstring.h>
#include <qstring.h>
#include <QtGlobal>
#include <queue>
#include <vector>
#include <sys/stat.h>
// #include <QWidget> in a line comment is no include.
