// A widget header named by module and file name.
#include <QtWidgets/qpushbutton.h>
