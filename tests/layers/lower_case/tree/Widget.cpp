// Lower-case widget headers, which QtCore does not have.
#include <qwidget.h>
