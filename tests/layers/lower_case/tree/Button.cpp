#include <qpushbutton.h>
