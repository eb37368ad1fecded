// Whole-module headers of modules other than QtCore.
#include <QtGui>
