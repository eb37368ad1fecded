// An absolute path into the widget headers.
#include "@QT_INCLUDE_ROOT@/QtWidgets/qwidget.h"
